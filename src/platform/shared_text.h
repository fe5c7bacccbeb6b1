// A text that several holders keep at once without a copy each: a page of many
// megabytes that the fetcher keeps as its last response, the channel works on
// and the matcher searches. A shared text never changes once made; a holder
// that needs another text replaces its SharedText with a new one. Copying a
// SharedText shares the text. The default holds the empty text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qvod::platform {

class SharedText {
 public:
  SharedText() = default;
  // Takes text over; it is moved, not copied. When the last holder lets go
  // of a large text, its buffer becomes the spare buffer (below).
  explicit SharedText(std::string text)
      : text_(text.empty()
                  ? nullptr
                  : std::shared_ptr<const std::string>(new std::string(std::move(text)), LetGo)) {}

  // Returns the text (the empty text when there is none). It lives as long as
  // this SharedText holds it, or any other that shares it.
  const std::string& str() const { return text_ ? *text_ : Empty(); }
  std::string_view view() const { return str(); }
  std::size_t size() const { return text_ ? text_->size() : 0; }
  bool empty() const { return size() == 0; }

  // Returns true when this and other hold the very same text, not merely equal bytes.
  bool SharesWith(const SharedText& other) const { return text_ == other.text_; }

  // When this is the text's only holder, moves the text into out, leaves this
  // empty and returns true: nobody else sees the text, so the caller may
  // change it in place. Otherwise leaves both alone and returns false. No
  // other thread may copy this SharedText meanwhile.
  bool TakeIfSole(std::string& out);

 private:
  static void LetGo(const std::string* text);
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  std::shared_ptr<const std::string> text_;
};

// The spare buffer: the memory of the large text let go of last, for the next
// large text to be written into. A page of many megabytes written into fresh
// memory costs the system a fault for each of its 4 KB pages as the page is
// first written; on Windows that is every time, since the heap gives each
// large block back to the system when it is freed. A rewrite that takes the
// spare writes into memory that is already there. One buffer at most is kept,
// the largest offered, and only one of 1 MiB or more.

// Returns the spare buffer when its capacity is at least capacity (it is no
// longer kept then), with the bytes it held, for the caller to write over;
// else an empty string. Thread-safe.
std::string TakeSpareBuffer(std::size_t capacity);

// Offers buffer's memory as the spare buffer; buffer is left empty either
// way. Thread-safe.
void KeepSpareBuffer(std::string&& buffer);

}  // namespace qvod::platform
