// The silver look of the Win32 window: control frames in RGB 198,197,215 and
// buttons drawn by the program in the manner of the XP style's silver scheme.
// Until the look is switched on, the same controls are drawn in the classic
// manner.
#pragma once

#include <windows.h>

namespace qvod::win32 {

inline constexpr COLORREF kSilverFrame = RGB(198, 197, 215);

// Switches the look on for every window of the calling thread, those that
// exist (redrawn at once) and those made later.
void SwitchOnSilverLook();

// Returns true once the look has been switched on.
bool SilverLookOn();

// Draws an owner-drawn push button (WM_DRAWITEM): its face, frame, caption
// and focus mark.
void DrawButton(const DRAWITEMSTRUCT& item);

// Paints a group box (its WM_PAINT, between BeginPaint and EndPaint of its
// own): background, frame and title. Returns false when the look is off and the
// control should paint itself.
bool PaintGroupBox(HWND group_box);

// Draws the sunken border of a one-line edit box over the one that the control
// has just drawn in its non-client area (after its own WM_NCPAINT): the outer
// line in the frame colour, the inner line in the box's background.
void PaintSunkenEditFrame(HWND edit);

// Draws the flat one-pixel border of the result box over the one that the
// control has just drawn (after its own WM_PAINT). An edit box made with
// WS_BORDER and without a sunken border takes WS_BORDER off its style and
// draws that border itself, inside its client area.
void PaintFlatEditFrame(HWND edit);

}  // namespace qvod::win32
