#include "platform/gbk_text.h"

#include <algorithm>
#include <utility>

namespace qvod::platform {
namespace {

// Applies convert to every byte of text that is not the second byte of a
// double-byte character.
template <typename Convert>
std::string ConvertByCharacters(std::string text, Convert convert) {
  for (std::size_t i = 0; i < text.size(); i = NextChar(text, i)) {
    text[i] = convert(text[i]);
  }
  return text;
}

}  // namespace

std::string LowerAscii(std::string text) {
  return ConvertByCharacters(std::move(text), [](char c) { return LowerAscii(c); });
}

std::string UpperAscii(std::string text) {
  return ConvertByCharacters(std::move(text), [](char c) { return UpperAscii(c); });
}

bool FoldedLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return LowerAscii(static_cast<unsigned char>(x)) < LowerAscii(static_cast<unsigned char>(y));
  });
}

// The byte search finds every occurrence; one that does not start a character
// is skipped. Whether it does is read back from it no further than the last
// position known to start a character, which only moves forward, so the checks
// cost one pass over the text in all.
std::size_t FindAtCharStart(std::string_view text, std::string_view needle, bool fold,
                            std::size_t from) {
  if (needle.empty() || from >= text.size()) {
    return std::string_view::npos;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const LiteralFinder finder(needle, fold);
  std::size_t known = from;
  for (;;) {
    const std::size_t at = finder.Find(s, from, text.size());
    if (at == LiteralFinder::kNotFound) {
      return std::string_view::npos;
    }
    if (IsCharStart(text, known, at)) {
      return at;
    }
    // at is the second byte of a pair, so the byte after it starts a character.
    known = from = at + 1;
  }
}

}  // namespace qvod::platform
