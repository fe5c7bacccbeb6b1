// The hyperlink box: a small window class of ours that shows its caption (or,
// when the caption is empty, its web address) on one line, centred both ways,
// under a pointing-hand mouse pointer. Its text is drawn in the normal colour,
// in the hover colour while the mouse is over it, and in the after-click colour
// once a click has opened its address. A click with the left button opens the
// address through the installed Services (OpenUrl).
//
// The caption is the window text (WM_SETTEXT, WM_GETTEXT); the font comes by
// WM_SETFONT. Everything below runs on the box's thread.
#pragma once

#include <windows.h>

#include <string>

#include "core/controls.h"

namespace qvod::win32 {

// Registers the window class (once per process). Returns its name.
const wchar_t* HyperlinkBoxClass();

void SetHyperlinkAddress(HWND box, std::wstring address);
std::wstring HyperlinkAddress(HWND box);

void SetHyperlinkNormalColor(HWND box, Rgb color);
Rgb HyperlinkNormalColor(HWND box);

// Returns the colour the text is drawn in now.
Rgb HyperlinkCurrentColor(HWND box);

// Returns the text the box shows: its caption, or its address when the caption is empty.
std::wstring HyperlinkShownText(HWND box);

}  // namespace qvod::win32
