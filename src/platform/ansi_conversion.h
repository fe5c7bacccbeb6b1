// The conversion between the program's ANSI code page (936, GBK) and UTF-16
// that the platform itself makes at its boundaries: the one an automation
// component sees when a text is handed to it, and the one the script
// control's unescape goes through.
//
// On Windows this is the system's own conversion for code page 936
// (MultiByteToWideChar and WideCharToMultiByte with default flags), so a
// character GBK lacks becomes the system's best-fit substitute, else "?". On
// other platforms it is the table conversion of platform/codepage.h, which
// substitutes as that header describes. On both, a byte that starts no
// character stands for itself as kStrayByteBase + byte and comes back as that
// byte, so no text loses a byte on the way through Unicode.
#pragma once

#include <string>
#include <string_view>

namespace qvod::platform {

// Returns the UTF-16 form of the GBK text gbk.
std::u16string AnsiToWide(std::string_view gbk);

// Returns the GBK form of text, with the platform's substitutes for the
// characters GBK lacks and for lone surrogates; kStrayByteBase + b gives the byte b.
std::string WideToAnsi(std::u16string_view text);

}  // namespace qvod::platform
