// Windows only: the program's texts (GBK, UTF-8) as the UTF-16 wide strings the
// W-functions of Windows take, and back. One place for every layer above: the
// output files, the CLI's console and arguments, and the Win32 window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvod::platform {

// Returns the UTF-16 form of GBK text by the table conversion of codepage.h,
// so that WideToGbk gives back every byte of gbk unchanged.
std::wstring GbkToWide(std::string_view gbk);

// Returns the GBK form of UTF-16 text by the table conversion of codepage.h.
std::string WideToGbk(std::wstring_view text);

// Returns the UTF-16 form of UTF-8 text; a byte that is not part of valid
// UTF-8 becomes U+FFFD. Empty when utf8 is longer than the system's
// conversion takes (INT_MAX / 2 bytes).
std::wstring Utf8ToWide(std::string_view utf8);

// Returns the UTF-16 form of utf8, or nothing when utf8 is not valid UTF-8 or
// longer than the system's conversion takes.
std::optional<std::wstring> ValidUtf8ToWide(std::string_view utf8);

// Returns the UTF-8 form of UTF-16 text; a lone surrogate becomes U+FFFD.
// Empty when text is longer than the system's conversion takes (INT_MAX / 4 units).
std::string WideToUtf8(std::wstring_view text);

}  // namespace qvod::platform
