#include "app/win32/silver_look.h"

#include <string>

#include "app/win32/wide_text.h"

namespace qvod::win32 {
namespace {

bool g_silver_on = false;  // window's thread only

// The button faces of the scheme: a light vertical gradient, darker while pressed.
constexpr COLORREF kFaceTop = RGB(255, 255, 255);
constexpr COLORREF kFaceBottom = RGB(226, 225, 232);
constexpr COLORREF kPressedTop = RGB(220, 219, 228);
constexpr COLORREF kPressedBottom = RGB(245, 245, 248);
constexpr COLORREF kDisabledText = RGB(161, 161, 146);
constexpr int kCorner = 3;  // rounding of buttons and group boxes
constexpr int kTitleIndent = 8;

BOOL CALLBACK RedrawThreadWindow(HWND window, LPARAM) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return TRUE;
}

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

}  // namespace

void SwitchOnSilverLook() {
  g_silver_on = true;
  EnumThreadWindows(GetCurrentThreadId(), RedrawThreadWindow, 0);
}

bool SilverLookOn() { return g_silver_on; }

LRESULT CustomDrawButton(const NMCUSTOMDRAW& draw) {
  if (!g_silver_on) {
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
  FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
  RECT face = rect;
  InflateRect(&face, -1, -1);
  FillGradient(dc, face, pressed ? kPressedTop : kFaceTop, pressed ? kPressedBottom : kFaceBottom);
  FrameRounded(dc, rect, kSilverFrame);
  if (hot && !pressed && !disabled) {
    FrameRounded(dc, face, kHoverGlow);
  }
  const std::wstring caption = WindowText(draw.hdr.hwndFrom);
  RECT text_rect = rect;
  if (pressed) {
    OffsetRect(&text_rect, 1, 1);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, disabled ? kDisabledText : GetSysColor(COLOR_BTNTEXT));
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text_rect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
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
  if (g_silver_on) {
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
  if (!g_silver_on) {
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
  if (!g_silver_on) {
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

}  // namespace qvod::win32
