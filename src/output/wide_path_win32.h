// UTF-8 paths of the core as the wide (W) file functions of Windows take them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvod {

// Returns the UTF-16 form of the UTF-8 path, or nothing when the path is not
// valid UTF-8, holds a NUL, or holds one of the code points U+10FF80..U+10FFFF
// that stand for bytes outside GBK: such a byte has no character to name a
// file by, so a path holding one is refused rather than given a made-up name.
std::optional<std::wstring> WidePath(std::string_view utf8);

// Returns whether the UTF-16 units at text[i], text[i + 1] are the surrogate
// pair of a code point U+10FF80..U+10FFFF (a byte outside GBK).
bool IsStrayBytePair(std::wstring_view text, std::size_t i);

}  // namespace qvod
