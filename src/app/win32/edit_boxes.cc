// The edit boxes: the one-line boxes (the address, find and replacement
// boxes) and the multi-line result box. Both are the system's EDIT control,
// with no limit but the system's, their table colours through the reflected
// WM_CTLCOLOREDIT, and a subclass of their own for the silver frame and the
// keys: Ctrl+A selects the whole text, as in any edit box of Windows today,
// and the result box leaves Tab and Esc to the window (see ResultBoxKind).
// https://learn.microsoft.com/windows/win32/controls/edit-control-styles
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include "app/win32/control_kinds.h"
#include "app/win32/silver_look.h"

namespace qvod::win32 {
namespace {

constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT;
constexpr WPARAM kCtrlA = 0x01;  // the character that Ctrl+A types

bool IsCtrlA(WPARAM key) {
  return key == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) != 0 &&
         (GetKeyState(VK_MENU) & 0x8000) == 0;
}

// The keys that both kinds of edit box treat alike. Returns true when the
// key has been handled and the control must not see it.
bool HandleEditKey(HWND edit, UINT message, WPARAM key) {
  if (message == WM_KEYDOWN && IsCtrlA(key)) {
    SendMessageW(edit, EM_SETSEL, 0, -1);
    return true;
  }
  // Ctrl+A's character; the selection is made on its key.
  return message == WM_CHAR && key == kCtrlA;
}

// Colours and limits shared by both kinds of edit box.
class EditKind : public ControlBuilder {
 public:
  void SetUp(WindowControl& control) const override {
    // No limit but the system's.
    SendMessageW(control.hwnd, EM_SETLIMITTEXT, 0, 0);
    if (control.entry->background) {
      control.background = CreateSolidBrush(ToColorRef(*control.entry->background));
    }
  }

  std::optional<LRESULT> OnReflected(WindowControl& control, UINT message, WPARAM wparam,
                                     LPARAM) const override {
    if (message != WM_CTLCOLOREDIT) {
      return std::nullopt;
    }
    const auto dc = reinterpret_cast<HDC>(wparam);
    ::SetTextColor(dc, ToColorRef(control.text_color));
    if (control.background != nullptr) {
      SetBkColor(dc, ToColorRef(*control.entry->background));
      return reinterpret_cast<LRESULT>(control.background);
    }
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
  }

  bool KeepsItsPointer() const override { return true; }
};

// One line, scrolling sideways, with a sunken border whose outer line takes
// the frame colour under the look.
class OneLineEditKind : public EditKind {
 public:
  ControlForm Form() const override {
    return {L"EDIT", kEditStyle | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
  }

  void SetUp(WindowControl& control) const override {
    EditKind::SetUp(control);
    SetWindowSubclass(control.hwnd, OneLineEditProc, 0, 0);
  }

 private:
  static LRESULT CALLBACK OneLineEditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam,
                                          UINT_PTR id, DWORD_PTR) {
    if (HandleEditKey(edit, message, wparam)) {
      return 0;
    }
    switch (message) {
      case WM_NCPAINT: {
        const LRESULT result = DefSubclassProc(edit, message, wparam, lparam);
        PaintSunkenEditFrame(edit);
        return result;
      }
      case WM_NCDESTROY:
        RemoveWindowSubclass(edit, OneLineEditProc, id);
        break;
      default:
        break;
    }
    return DefSubclassProc(edit, message, wparam, lparam);
  }
};

// The result box's own state, found through its GWLP_USERDATA: the system's
// window procedure that its own one hands messages on to, and the look of its
// scroll bar.
//
// The result box is subclassed through its window procedure rather than with
// SetWindowSubclass: lines stream into it by the thousand, with several
// messages each, and a subclass made that way finds its chain in a window
// property at every message and again at every DefSubclassProc. Under Wine a
// window property is a request to its server, about two dozen per line
// appended, and the appends took several times as long as the edit control's
// own work. (On Windows a property is read from memory the process shares
// with the system.) GWLP_USERDATA is read from the window's own memory.
struct ResultBoxState {
  WNDPROC system_proc = nullptr;
  SilverScrollBar scroll_bar;
};

ResultBoxState& StateOfResultBox(HWND edit) {
  return *reinterpret_cast<ResultBoxState*>(GetWindowLongPtrW(edit, GWLP_USERDATA));
}

LRESULT HandleResultBoxMessage(HWND edit, WNDPROC system_proc, UINT message, WPARAM wparam,
                               LPARAM lparam) {
  if (HandleEditKey(edit, message, wparam)) {
    return 0;
  }
  switch (message) {
    case WM_GETDLGCODE: {
      const LRESULT wanted = CallWindowProcW(system_proc, edit, message, wparam, lparam);
      const auto* key = reinterpret_cast<const MSG*>(lparam);
      if (key != nullptr && key->message == WM_KEYDOWN &&
          (key->wParam == VK_TAB || key->wParam == VK_ESCAPE)) {
        return wanted & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
      }
      return wanted;
    }
    case WM_KEYDOWN:
    case WM_CHAR:
      if (wparam == VK_ESCAPE) {
        return 0;
      }
      break;
    case WM_PAINT: {
      const LRESULT result = CallWindowProcW(system_proc, edit, message, wparam, lparam);
      PaintFlatEditFrame(edit);
      return result;
    }
    default:
      break;
  }
  return CallWindowProcW(system_proc, edit, message, wparam, lparam);
}

LRESULT CALLBACK ResultBoxProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  ResultBoxState& state = StateOfResultBox(edit);
  const WNDPROC system_proc = state.system_proc;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system_proc));
    SetWindowLongPtrW(edit, GWLP_USERDATA, 0);
    delete &state;
    return CallWindowProcW(system_proc, edit, message, wparam, lparam);
  }
  const LRESULT result = HandleResultBoxMessage(edit, system_proc, message, wparam, lparam);
  // The system draws the scroll bar again as it scrolls; the look goes over it.
  state.scroll_bar.Refresh(edit, message == WM_NCPAINT);
  return result;
}

// The result box: multi-line, a vertical scroll bar, scrolling down as text
// comes, Enter a line break, and a flat one-pixel border in the frame colour
// under the look.
//
// A multi-line edit wants every key (DLGC_WANTALLKEYS), and once the dialog
// manager has asked it (IsDialogMessageW), it acts as a dialog's control: Tab
// asks its parent for the next control (WM_NEXTDLGCTL) and Esc posts WM_CLOSE
// to its parent. For Tab and Esc it therefore answers that it does not want
// them: the dialog manager moves the focus on Tab and Shift+Tab as from any
// control, and takes Esc for the window, which ignores it. Esc never reaches
// the control itself either, whatever the message loop.
class ResultBoxKind : public EditKind {
 public:
  ControlForm Form() const override {
    return {L"EDIT",
            kEditStyle | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0};
  }

  void SetUp(WindowControl& control) const override {
    EditKind::SetUp(control);
    auto* state = new ResultBoxState;
    state->system_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control.hwnd, GWLP_WNDPROC));
    SetWindowLongPtrW(control.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    SetWindowLongPtrW(control.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ResultBoxProc));
  }
};

}  // namespace

const ControlBuilder& OneLineEditBuilder() {
  static const OneLineEditKind kind;
  return kind;
}

const ControlBuilder& ResultBoxBuilder() {
  static const ResultBoxKind kind;
  return kind;
}

void AppendToResultBox(HWND box, const wchar_t* text) {
  const int end = GetWindowTextLengthW(box);
  // The caret stays at the end from one append to the next, unless the user
  // has moved it or selected text: only then is it moved, since moving it
  // costs the system a round of caret and selection updates per line.
  DWORD from = 0;
  DWORD to = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  if (from != static_cast<DWORD>(end) || to != static_cast<DWORD>(end)) {
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  }
  // FALSE: the user cannot undo the insertion.
  SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  // The caret, now after the new text, is scrolled into view.
  SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

}  // namespace qvod::win32
