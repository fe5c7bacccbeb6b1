// The drawing of the silver look: buttons, group boxes, the edit boxes'
// frames and the result box's scroll bar, in the manner of the XP style's
// silver scheme. Each draws the classic way, or leaves the control to draw
// itself, until the look is switched on.
#include <algorithm>
#include <iterator>
#include <string>

#include "app/win32/silver_look.h"
#include "app/win32/wide_text.h"

namespace qvod::win32 {
namespace {

// The button faces of the scheme: a light vertical gradient, darker while pressed.
constexpr COLORREF kFaceTop = RGB(255, 255, 255);
constexpr COLORREF kFaceBottom = RGB(226, 225, 232);
constexpr COLORREF kPressedTop = RGB(220, 219, 228);
constexpr COLORREF kPressedBottom = RGB(245, 245, 248);
constexpr COLORREF kDisabledText = RGB(161, 161, 146);
constexpr COLORREF kScrollTrack = RGB(243, 243, 247);
constexpr COLORREF kArrowGlyph = RGB(77, 97, 133);
constexpr int kCorner = 3;  // rounding of buttons and group boxes
constexpr int kTitleIndent = 8;

void FillGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom) {
  TRIVERTEX vertices[2] = {
      {rect.left, rect.top, static_cast<COLOR16>(GetRValue(top) << 8),
       static_cast<COLOR16>(GetGValue(top) << 8), static_cast<COLOR16>(GetBValue(top) << 8), 0},
      {rect.right, rect.bottom, static_cast<COLOR16>(GetRValue(bottom) << 8),
       static_cast<COLOR16>(GetGValue(bottom) << 8), static_cast<COLOR16>(GetBValue(bottom) << 8),
       0},
  };
  GRADIENT_RECT mesh{0, 1};
  GradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}

// Draws the outline of rect in colour with rounded corners, inside rect.
void FrameRounded(HDC dc, const RECT& rect, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, 2 * kCorner, 2 * kCorner);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

// Draws the face of a button in rect: the button face behind the rounded
// corners, the gradient, the frame.
void DrawButtonFace(HDC dc, const RECT& rect, bool pressed) {
  FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
  RECT face = rect;
  InflateRect(&face, -1, -1);
  FillGradient(dc, face, pressed ? kPressedTop : kFaceTop, pressed ? kPressedBottom : kFaceBottom);
  FrameRounded(dc, rect, kSilverFrame);
}

// Draws an arrow button of a scroll bar: a button face with a small triangle
// pointing up or down.
void DrawArrowButton(HDC dc, const RECT& rect, bool up, DWORD state) {
  DrawButtonFace(dc, rect, (state & STATE_SYSTEM_PRESSED) != 0);
  const int cx = (rect.left + rect.right) / 2;
  const int cy = (rect.top + rect.bottom) / 2;
  const int half = std::max(2, static_cast<int>(rect.right - rect.left) / 5);
  const int tip = up ? cy - half / 2 - 1 : cy + half / 2 + 1;
  const int base = up ? tip + half : tip - half;
  const POINT triangle[3] = {{cx - half, base}, {cx + half, base}, {cx, tip}};
  const COLORREF glyph = (state & STATE_SYSTEM_UNAVAILABLE) != 0 ? kSilverFrame : kArrowGlyph;
  HBRUSH brush = CreateSolidBrush(glyph);
  HPEN pen = CreatePen(PS_SOLID, 1, glyph);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  Polygon(dc, triangle, 3);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
}

bool SameBar(const SCROLLBARINFO& a, const SCROLLBARINFO& b) {
  return EqualRect(&a.rcScrollBar, &b.rcScrollBar) && a.dxyLineButton == b.dxyLineButton &&
         a.xyThumbTop == b.xyThumbTop && a.xyThumbBottom == b.xyThumbBottom &&
         std::equal(std::begin(a.rgstate), std::end(a.rgstate), std::begin(b.rgstate));
}

bool SameInfo(const SCROLLINFO& a, const SCROLLINFO& b) {
  return a.nMin == b.nMin && a.nMax == b.nMax && a.nPage == b.nPage && a.nPos == b.nPos &&
         a.nTrackPos == b.nTrackPos;
}

}  // namespace

LRESULT CustomDrawButton(const NMCUSTOMDRAW& draw) {
  if (!SilverLookOn()) {
    return CDRF_DODEFAULT;
  }
  if (draw.dwDrawStage != CDDS_PREERASE && draw.dwDrawStage != CDDS_PREPAINT) {
    return CDRF_DODEFAULT;
  }
  HDC dc = draw.hdc;
  const RECT rect = draw.rc;
  const bool pressed = (draw.uItemState & CDIS_SELECTED) != 0;
  const bool disabled = (draw.uItemState & CDIS_DISABLED) != 0;
  const bool hot = (draw.uItemState & CDIS_HOT) != 0;
  DrawButtonFace(dc, rect, pressed);
  if (hot && !pressed && !disabled) {
    RECT inner = rect;
    InflateRect(&inner, -1, -1);
    FrameRounded(dc, inner, kHoverGlow);
  }
  const std::wstring caption = WindowText(draw.hdr.hwndFrom);
  RECT text_rect = rect;
  if (pressed) {
    OffsetRect(&text_rect, 1, 1);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, disabled ? kDisabledText : GetSysColor(COLOR_BTNTEXT));
  // An "&" marks the access key, as the system draws it ("是(&Y)" in a
  // message box); the window's own captions have none.
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text_rect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if ((draw.uItemState & CDIS_FOCUS) != 0) {
    RECT focus = rect;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(dc, &focus);
  }
  return CDRF_SKIPDEFAULT;
}

void PaintGroupBox(HWND group_box, HDC dc) {
  RECT client;
  GetClientRect(group_box, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));

  const auto font = reinterpret_cast<HFONT>(SendMessageW(group_box, WM_GETFONT, 0, 0));
  HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  // The frame's top line runs through the middle of the title.
  RECT frame = client;
  frame.top += metrics.tmHeight / 2;
  if (SilverLookOn()) {
    FrameRounded(dc, frame, kSilverFrame);
  } else {
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  }

  const std::wstring title = WindowText(group_box);
  if (!title.empty()) {
    RECT text_rect{kTitleIndent, 0, client.right - kTitleIndent, metrics.tmHeight};
    DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text_rect,
              DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    RECT gap = text_rect;
    InflateRect(&gap, 2, 0);
    FillRect(dc, &gap, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text_rect,
              DT_SINGLELINE | DT_NOPREFIX);
  }
  if (old_font != nullptr) {
    SelectObject(dc, old_font);
  }
}

void PaintSunkenEditFrame(HWND edit) {
  if (!SilverLookOn()) {
    return;
  }
  HDC dc = GetWindowDC(edit);
  if (dc == nullptr) {
    return;
  }
  RECT window_rect;
  GetWindowRect(edit, &window_rect);
  RECT rect{0, 0, window_rect.right - window_rect.left, window_rect.bottom - window_rect.top};
  HBRUSH frame = CreateSolidBrush(kSilverFrame);
  FrameRect(dc, &rect, frame);
  InflateRect(&rect, -1, -1);
  FrameRect(dc, &rect, GetSysColorBrush(COLOR_WINDOW));
  DeleteObject(frame);
  ReleaseDC(edit, dc);
}

void PaintFlatEditFrame(HWND edit) {
  if (!SilverLookOn()) {
    return;
  }
  HDC dc = GetDC(edit);
  if (dc == nullptr) {
    return;
  }
  RECT rect;
  GetClientRect(edit, &rect);
  // The control's own border runs on under its scroll bar, where the client
  // area ends; the frame is drawn the same way and clipped there alike.
  if ((GetWindowLongPtrW(edit, GWL_STYLE) & WS_VSCROLL) != 0) {
    rect.right += GetSystemMetrics(SM_CXBORDER);
  }
  HBRUSH frame = CreateSolidBrush(kSilverFrame);
  FrameRect(dc, &rect, frame);
  DeleteObject(frame);
  ReleaseDC(edit, dc);
}

void SilverScrollBar::Refresh(HWND window, bool always) {
  // A window kept from drawing (MainWindow::Quieten) gets its bar when it is
  // painted again.
  if (!SilverLookOn() || !IsWindowVisible(window)) {
    return;
  }
  SCROLLBARINFO bar{};
  bar.cbSize = sizeof bar;
  if (!GetScrollBarInfo(window, OBJID_VSCROLL, &bar) ||
      (bar.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) != 0) {
    return;
  }
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(window, SB_VERT, &info);
  if (!always && drawn_ && SameBar(bar, shown_) && SameInfo(info, shown_info_)) {
    return;
  }
  // The system leaves the size of the arrows out while the bar is disabled.
  const int arrow = bar.dxyLineButton > 0
                        ? bar.dxyLineButton
                        : std::min<int>(GetSystemMetrics(SM_CYVSCROLL),
                                        (bar.rcScrollBar.bottom - bar.rcScrollBar.top) / 2);
  HDC dc = GetWindowDC(window);
  if (dc == nullptr) {
    return;
  }
  RECT window_rect;
  GetWindowRect(window, &window_rect);
  RECT rect = bar.rcScrollBar;
  OffsetRect(&rect, -window_rect.left, -window_rect.top);
  HBRUSH track = CreateSolidBrush(kScrollTrack);
  FillRect(dc, &rect, track);
  DeleteObject(track);
  // rgstate: the bar, the up arrow, the page above the thumb, the thumb, the
  // page below it, the down arrow.
  DrawArrowButton(dc, {rect.left, rect.top, rect.right, rect.top + arrow}, true, bar.rgstate[1]);
  DrawArrowButton(dc, {rect.left, rect.bottom - arrow, rect.right, rect.bottom}, false,
                  bar.rgstate[5]);
  if ((bar.rgstate[0] & STATE_SYSTEM_UNAVAILABLE) == 0 && bar.xyThumbBottom > bar.xyThumbTop) {
    DrawButtonFace(dc,
                   {rect.left, rect.top + bar.xyThumbTop, rect.right, rect.top + bar.xyThumbBottom},
                   (bar.rgstate[3] & STATE_SYSTEM_PRESSED) != 0);
  }
  ReleaseDC(window, dc);
  shown_ = bar;
  shown_info_ = info;
  drawn_ = true;
}

}  // namespace qvod::win32
