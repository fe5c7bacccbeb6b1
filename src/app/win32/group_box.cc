// The group box: a frame with a title drawn beside the controls that it
// groups, never their parent, so that no message of theirs passes through it.
// A small window class of ours rather than BUTTON's BS_GROUPBOX, whose frame
// is drawn in the system's colours with no way for the window to draw it in
// the silver look (it sends no custom draw notification). It takes neither the
// mouse (HTTRANSPARENT) nor the focus, and lies below every other control:
// with WS_CLIPSIBLINGS it paints only where no control stands.
#include "app/win32/control_kinds.h"
#include "app/win32/silver_look.h"

namespace qvod::win32 {
namespace {

constexpr wchar_t kClassName[] = L"QvodGroupBox";

HFONT FontOf(HWND box) { return reinterpret_cast<HFONT>(GetWindowLongPtrW(box, GWLP_USERDATA)); }

LRESULT CALLBACK GroupBoxProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole box
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(box, &paint);
      PaintGroupBox(box, dc);
      EndPaint(box, &paint);
      return 0;
    }
    case WM_SETFONT:
      SetWindowLongPtrW(box, GWLP_USERDATA, static_cast<LONG_PTR>(wparam));
      if (LOWORD(lparam) != 0) {
        InvalidateRect(box, nullptr, FALSE);
      }
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(FontOf(box));
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(box, message, wparam, lparam);
      InvalidateRect(box, nullptr, FALSE);
      return result;
    }
    default:
      return DefWindowProcW(box, message, wparam, lparam);
  }
}

const wchar_t* GroupBoxClass() {
  static const ATOM atom = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = GroupBoxProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class);
  }();
  (void)atom;
  return kClassName;
}

class GroupBoxKind : public ControlBuilder {
 public:
  ControlForm Form() const override {
    return {GroupBoxClass(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0};
  }

  void OnWindowBuilt(WindowControl& control) const override {
    // Below every control: a new child window goes to the bottom of its
    // siblings, so the controls made after the box would lie under it.
    SetWindowPos(control.hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
};

}  // namespace

const ControlBuilder& GroupBoxBuilder() {
  static const GroupBoxKind kind;
  return kind;
}

}  // namespace qvod::win32
