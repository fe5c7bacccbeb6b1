// Conversion between the program's ANSI code page (CP936, GBK) and Unicode.
//
// Every text of the core is a std::string of GBK bytes. These conversions are
// table-driven (the tables are made from iconv's CP936 when the program is
// built) and lossless: a byte that does not start a valid GBK character maps
// to the code point U+10FF00 + byte and comes back as that same byte, so
// GbkToUtf16 followed by Utf16ToGbk (or the UTF-8 pair) is the identity on any
// bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/gbk_text.h"  // IsLeadByte, the scan rule these conversions share

namespace qvod::platform {

// The code point that stands for the stray byte b (0x80..0xFF) in Unicode.
constexpr char32_t kStrayByteBase = 0x10FF00;

// The UTF-16 form of kStrayByteBase + b for any byte b: the high surrogate
// kStrayHighSurrogate, then the low surrogate kStrayLowSurrogateBase + b.
constexpr char16_t kStrayHighSurrogate = 0xD800 + ((kStrayByteBase - 0x10000) >> 10);
constexpr char16_t kStrayLowSurrogateBase = 0xDC00 + ((kStrayByteBase - 0x10000) & 0x3FF);
static_assert(kStrayLowSurrogateBase + 0xFF <= 0xDFFF, "one high surrogate for every byte");

// Returns the byte b (0x00..0xFF) whose code point kStrayByteBase + b the
// UTF-16 units high, low stand for, or -1 when they are no such pair. The
// table conversions give these pairs only for the bytes 0x80..0xFF; the
// windows' result boxes use the others for line ends that are no line break.
// Takes char16_t and wchar_t units alike (wchar_t is UTF-16 on Windows).
constexpr int StrayByteOf(char32_t high, char32_t low) {
  return high == kStrayHighSurrogate && low >= kStrayLowSurrogateBase &&
                 low <= kStrayLowSurrogateBase + 0xFFu
             ? static_cast<int>(low - kStrayLowSurrogateBase)
             : -1;
}

// Returns the UTF-16 form of gbk.
std::u16string GbkToUtf16(std::string_view gbk);

// Returns the GBK form of text. A character that GBK lacks becomes a close
// substitute where one is defined (an accented Latin letter becomes its base
// letter), otherwise "?". A lone surrogate becomes "?".
std::string Utf16ToGbk(std::u16string_view text);

// Returns the UTF-8 form of gbk.
std::string GbkToUtf8(std::string_view gbk);

// Returns the GBK form of utf8, with the substitutions of Utf16ToGbk. A byte
// that is not part of valid UTF-8 becomes "?".
std::string Utf8ToGbk(std::string_view utf8);

// Returns the number of UTF-16 code units that GbkToUtf16 gives for gbk, counting
// a stray byte as one unit (as the platform's conversion maps it to one character).
std::size_t Utf16Length(std::string_view gbk);

// Returns the number of UTF-16 code units, counted as Utf16Length counts them,
// of the characters of gbk that begin at or after from and before to, decoding
// from from, which must begin a character. Sets end to where the last of them
// ends: to when to begins a character, to + 1 when a double-byte character
// spans it. Needs from <= to <= gbk.size().
std::size_t Utf16LengthUpTo(std::string_view gbk, std::size_t from, std::size_t to,
                            std::size_t& end);

}  // namespace qvod::platform
