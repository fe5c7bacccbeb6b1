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
  // Takes text over; it is moved, not copied.
  explicit SharedText(std::string text)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}

  // Returns the text (the empty text when there is none). It lives as long as
  // this SharedText holds it, or any other that shares it.
  const std::string& str() const { return text_ ? *text_ : Empty(); }
  std::string_view view() const { return str(); }
  std::size_t size() const { return text_ ? text_->size() : 0; }
  bool empty() const { return size() == 0; }

  // Returns true when this and other hold the very same text, not merely equal bytes.
  bool SharesWith(const SharedText& other) const { return text_ == other.text_; }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  std::shared_ptr<const std::string> text_;
};

}  // namespace qvod::platform
