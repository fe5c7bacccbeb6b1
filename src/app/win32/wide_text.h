// The one boundary between the program's GBK texts and the UTF-16 of the
// window system. Conversions go through platform/wide_string_win32.h, whose
// code page tables give back every byte unchanged, so a text set into a control
// reads back byte for byte.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qvod::win32 {

// Returns the text of a window of this process (a caption, a control's text).
std::wstring WindowText(HWND window);

// Returns the form of GBK text that the result box holds. CR LF is the edit
// control's line break and stays as it is. A lone CR, a lone LF and a NUL
// are no line break (and a NUL would end the control's text), so they become
// the code points U+10FF0D, U+10FF0A and U+10FF00, next to the range that the
// code page conversion uses for stray bytes, and show as unknown characters.
std::wstring ResultBoxTextFromGbk(std::string_view gbk);

// Returns the GBK text of the result box's text: the inverse of
// ResultBoxTextFromGbk.
std::string GbkFromResultBoxText(std::wstring_view text);

}  // namespace qvod::win32
