// Writes a text over the bytes of a string, piece by piece, each piece moved
// straight into place with MoveBytes: the string's length runs ahead of the
// text, so a piece costs neither an append's checks nor, on Windows, a call
// into the C library (whose moves under Wine spend more on their first and
// last bytes than a short piece takes to move). The string's bytes are
// overwritten from its first: it may come with the bytes of an earlier text
// (TakeSpareBuffer, or the line before), which then need no filling.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace qvod::platform {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  // Goes on after the first at bytes of out, its text so far (at most its
  // length).
  Writer(std::string& out, std::size_t at) : out_(out), at_(at) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // The length of the text written so far.
  std::size_t size() const { return at_; }

  // The text written so far, in the string's first bytes.
  std::string_view view() const { return {out_.data(), at_}; }

  // Makes room for a text of capacity bytes in all.
  void Reserve(std::size_t capacity) {
    if (capacity > out_.capacity()) {
      out_.resize(at_);  // only the text written is carried over
      out_.reserve(capacity);
    }
  }

  void Put(std::string_view piece) {
    if (piece.size() > out_.size() - at_) {
      Open(piece.size());
    }
    MoveBytes(out_.data() + at_, piece.data(), piece.size());
    at_ += piece.size();
  }

  // Starts a new text over the old one's bytes.
  void Restart() { at_ = 0; }

  // Ends the text: the string holds exactly what was written.
  void Finish() { out_.resize(at_); }

 private:
  // A string fills the bytes it is lengthened by. It is lengthened a stretch
  // at a time, so that the filled bytes are still in the cache when the
  // pieces overwrite them.
  static constexpr std::size_t kStretch = std::size_t{64} << 10;

  // Lengthens the string to hold at least n bytes after the text.
  void Open(std::size_t n) {
    if (n > out_.capacity() - at_) {
      Reserve(std::max(at_ + n, out_.capacity() + out_.capacity() / 2));
    }
    out_.resize(std::max(at_ + n, std::min(at_ + kStretch, out_.capacity())));
  }

  std::string& out_;
  std::size_t at_ = 0;
};

}  // namespace qvod::platform
