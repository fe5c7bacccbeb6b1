// Lengths in the UTF-8 form of a GBK text, the form RE2 reads. Private to
// src/extract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvod::extract {

// Returns the length of the UTF-8 sequence that starts with lead (the text is
// always valid UTF-8, converted from GBK).
constexpr std::size_t Utf8SeqLength(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead < 0xE0) {
    return 2;
  }
  return lead < 0xF0 ? 3 : 4;
}

// Returns the UTF-16 length of a converted GBK span. Every character of the
// converted text is one unit: GBK holds no character beyond the BMP, and a stray
// byte (a 4-byte sequence) counts as one, as it was one byte of the page.
inline std::size_t Utf16Units(std::string_view utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t continuation = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    // A continuation byte is 10xxxxxx: bit 7 set and bit 6 clear.
    const std::uint64_t marks = w & ~(w << 1) & 0x8080808080808080ULL;
    // Sum the eight one-bit flags with one multiplication.
    continuation += static_cast<std::size_t>(((marks >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; i < n; ++i) {
    continuation += (s[i] & 0xC0) == 0x80 ? 1 : 0;
  }
  return n - continuation;
}

}  // namespace qvod::extract
