/*
 * Implements the hyperlink box window class. Each box keeps a heap-allocated LinkState tied to
 * GWLP_USERDATA from WM_NCCREATE until WM_NCDESTROY. Every helper finds it through StateOf and,
 * when there is none, does nothing or returns an empty string or a default Rgb. A mouse move sets
 * the hover flag and asks for a single WM_MOUSELEAVE, which clears the flag. A left click opens
 * the address through Services and marks the link visited only when that succeeds. Each change
 * invalidates the box without erasing, and WM_PAINT refills and redraws the whole client area.
 */
#include "app/win32/hyperlink_box.h"

#include "app/control_table.h"
#include "app/win32/control_kinds.h"
#include "app/win32/silver_look.h"
#include "app/win32/wide_text.h"
#include "core/services.h"
#include "platform/wide_string_win32.h"

namespace qvod::win32 {
namespace {

constexpr wchar_t kClassName[] = L"QvodHyperlinkBox";

// The normal colour starts as silver until SetHyperlinkNormalColor changes it. The font is the one
// handed in by WM_SETFONT; the box never deletes it.
struct LinkState {
  std::wstring address;
  Rgb normal = kSilver;
  bool hovered = false;
  bool visited = false;
  HFONT font = nullptr;
};

LinkState* StateOf(HWND box) {
  return reinterpret_cast<LinkState*>(GetWindowLongPtrW(box, GWLP_USERDATA));
}

// Hover wins over visited, and visited over normal, so a visited link under the mouse shows the
// hover colour.
Rgb CurrentColor(const LinkState& state) {
  if (state.hovered) {
    return kLinkHoverColor;
  }
  return state.visited ? kLinkVisitedColor : state.normal;
}

void Paint(HWND box, LinkState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(box, &paint);
  RECT rect;
  GetClientRect(box, &rect);
  FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
  // With no font set, old_font stays null: the DC's own font is used and nothing is selected back
  // afterwards.
  HGDIOBJ old_font = state.font != nullptr ? SelectObject(dc, state.font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ToColorRef(CurrentColor(state)));
  const std::wstring text = HyperlinkShownText(box);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (old_font != nullptr) {
    SelectObject(dc, old_font);
  }
  EndPaint(box, &paint);
}

void OnMouseMove(HWND box, LinkState& state) {
  // TME_LEAVE delivers one WM_MOUSELEAVE and must then be asked for again. The flag makes each
  // entry of the mouse send exactly one request, and the next move after a leave sends a new one.
  if (state.hovered) {
    return;
  }
  state.hovered = true;
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, box, 0};
  TrackMouseEvent(&track);
  InvalidateRect(box, nullptr, FALSE);
}

void OnMouseLeave(HWND box, LinkState& state) {
  state.hovered = false;
  InvalidateRect(box, nullptr, FALSE);
}

void OnClick(HWND box, LinkState& state) {
  // Only a successful open takes the after-click colour.
  if (GetServices()->OpenUrl(platform::WideToUtf8(state.address))) {
    state.visited = true;
    InvalidateRect(box, nullptr, FALSE);
  }
}

LRESULT CALLBACK HyperlinkBoxProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for messages that arrive before WM_NCCREATE; those fall through to DefWindowProcW.
  LinkState* state = StateOf(box);
  switch (message) {
    case WM_NCCREATE:
      // Breaking here lets DefWindowProcW answer WM_NCCREATE, which lets the creation go on.
      SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new LinkState));
      break;
    case WM_NCDESTROY:
      delete state;
      // Cleared so that StateOf returns null for any later call on this handle.
      SetWindowLongPtrW(box, GWLP_USERDATA, 0);
      break;
    default:
      if (state == nullptr) {
        break;
      }
      switch (message) {
        case WM_PAINT:
          Paint(box, *state);
          return 0;
        case WM_ERASEBKGND:
          return 1;  // WM_PAINT fills the whole box
        case WM_SETFONT:
          state->font = reinterpret_cast<HFONT>(wparam);
          if (LOWORD(lparam) != 0) {
            InvalidateRect(box, nullptr, FALSE);
          }
          return 0;
        case WM_GETFONT:
          return reinterpret_cast<LRESULT>(state->font);
        case WM_SETTEXT: {
          const LRESULT result = DefWindowProcW(box, message, wparam, lparam);
          InvalidateRect(box, nullptr, FALSE);
          return result;
        }
        case WM_SETCURSOR:
          // Returning TRUE keeps the default handling from setting a pointer of its own
          // afterwards.
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          return TRUE;
        case WM_MOUSEMOVE:
          OnMouseMove(box, *state);
          return 0;
        case WM_MOUSELEAVE:
          OnMouseLeave(box, *state);
          return 0;
        case WM_LBUTTONDOWN:
          // The link acts on button-down; it does not wait for the release.
          OnClick(box, *state);
          return 0;
        default:
          break;
      }
  }
  return DefWindowProcW(box, message, wparam, lparam);
}

class HyperlinkBoxKind : public ControlBuilder {
 public:
  ControlForm Form() const override { return {HyperlinkBoxClass(), WS_CHILD | WS_VISIBLE, 0}; }

  void SetUp(WindowControl& control) const override {
    // Takes the table's text colour, or silver when the table gives none.
    SetHyperlinkNormalColor(control.hwnd, control.entry->text_color.value_or(kSilver));
  }

  bool KeepsItsPointer() const override { return true; }
};

}  // namespace

const ControlBuilder& HyperlinkBoxBuilder() {
  static const HyperlinkBoxKind kind;
  return kind;
}

const wchar_t* HyperlinkBoxClass() {
  // The lambda runs once per process, on the first call; the name is returned whatever
  // RegisterClassExW returned.
  static const ATOM atom = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = HyperlinkBoxProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_HAND);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class);
  }();
  (void)atom;
  return kClassName;
}

void SetHyperlinkAddress(HWND box, std::wstring address) {
  if (LinkState* state = StateOf(box)) {
    state->address = std::move(address);
    InvalidateRect(box, nullptr, FALSE);
  }
}

std::wstring HyperlinkAddress(HWND box) {
  const LinkState* state = StateOf(box);
  return state != nullptr ? state->address : std::wstring();
}

void SetHyperlinkNormalColor(HWND box, Rgb color) {
  if (LinkState* state = StateOf(box)) {
    state->normal = color;
    InvalidateRect(box, nullptr, FALSE);
  }
}

Rgb HyperlinkNormalColor(HWND box) {
  const LinkState* state = StateOf(box);
  return state != nullptr ? state->normal : Rgb{};
}

Rgb HyperlinkCurrentColor(HWND box) {
  const LinkState* state = StateOf(box);
  return state != nullptr ? CurrentColor(*state) : Rgb{};
}

std::wstring HyperlinkShownText(HWND box) {
  std::wstring caption = WindowText(box);
  // An empty caption makes the box show its address instead.
  return caption.empty() ? HyperlinkAddress(box) : caption;
}

}  // namespace qvod::win32
