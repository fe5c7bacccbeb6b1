// The silver look of the Win32 window: control frames in RGB 198,197,215 and
// buttons drawn by the program in the manner of the XP style's silver scheme.
// Until the look is switched on, the same controls are drawn in the classic
// manner.
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include "core/controls.h"

namespace qvod::win32 {

inline constexpr COLORREF kSilverFrame = RGB(198, 197, 215);
// The inner line of a button under the mouse.
inline constexpr COLORREF kHoverGlow = RGB(248, 179, 48);

// Returns the GDI colour of an RGB colour.
constexpr COLORREF ToColorRef(Rgb color) { return RGB(color.red, color.green, color.blue); }

// Switches the look on for every window of the calling thread, those that
// exist (redrawn at once) and those made later: the main window draws its
// controls in it, and a hook of the thread (WH_CBT) gives every dialog box
// made on the thread, the message boxes among them, buttons drawn as the
// window's through custom draw, with their hover line. Whatever else the
// system draws (a dialog's caption and border) keeps the system's look.
void SwitchOnSilverLook();

// Returns true once the look has been switched on.
bool SilverLookOn();

// Answers a push button's custom draw notification (NM_CUSTOMDRAW): with the
// look on, draws the whole button at its first stage (face, frame, hover
// line, caption, focus mark) and answers CDRF_SKIPDEFAULT; otherwise
// CDRF_DODEFAULT, and the button draws itself.
LRESULT CustomDrawButton(const NMCUSTOMDRAW& draw);

// Paints a group box into dc: the button face, the frame (in the frame colour
// with the look on, etched otherwise) whose top line runs through the middle
// of the title, and the title in the box's font.
void PaintGroupBox(HWND group_box, HDC dc);

// Draws the sunken border of a one-line edit box over the one that the control
// has just drawn in its non-client area (after its own WM_NCPAINT): the outer
// line in the frame colour, the inner line in the box's background.
void PaintSunkenEditFrame(HWND edit);

// Draws the flat one-pixel border of the result box over the one that the
// control has just drawn (after its own WM_PAINT). An edit box made with
// WS_BORDER and without a sunken border takes WS_BORDER off its style and
// draws that border itself, inside its client area.
void PaintFlatEditFrame(HWND edit);

// Draws a window's vertical scroll bar in the look over the one that the
// system has drawn: the track, the arrow buttons and the thumb, framed in the
// frame colour, pressed as the system says. The system draws the bar again
// itself whenever its range, page or position changes, so the window calls
// Refresh after each message it has handled, and with always after
// WM_NCPAINT: the bar is drawn again whenever any of these, or what the bar
// shows, has changed since it was last drawn.
class SilverScrollBar {
 public:
  void Refresh(HWND window, bool always);

 private:
  SCROLLBARINFO shown_{};
  SCROLLINFO shown_info_{};
  bool drawn_ = false;
};

}  // namespace qvod::win32
