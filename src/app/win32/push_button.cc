// The push buttons: the system's BUTTON with BS_PUSHBUTTON, drawn in the
// silver look through custom draw (NM_CUSTOMDRAW, common controls 6), so that
// the system keeps what a push button does: the pressed and hot states, Space,
// and a quick second click counted as a click. Its click runs the table's
// handler on the window's thread.
//
// Enter presses the focused button. The dialog manager (IsDialogMessageW)
// clicks the focused control on Enter only when it is the default push
// button; in a dialog the dialog makes each button it focuses the default,
// and here the button says so itself while it has the focus.
// https://learn.microsoft.com/windows/win32/controls/button-styles
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include "app/win32/control_kinds.h"
#include "app/win32/silver_look.h"

namespace qvod::win32 {
namespace {

LRESULT CALLBACK PushButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_GETDLGCODE:
      if (GetFocus() == button) {
        const LRESULT code = DefSubclassProc(button, message, wparam, lparam);
        return (code & ~DLGC_UNDEFPUSHBUTTON) | DLGC_DEFPUSHBUTTON;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(button, PushButtonProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(button, message, wparam, lparam);
}

class PushButtonKind : public ControlBuilder {
 public:
  ControlForm Form() const override {
    return {L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0};
  }

  void SetUp(WindowControl& control) const override {
    SetWindowSubclass(control.hwnd, PushButtonProc, 0, 0);
  }

  std::optional<LRESULT> OnReflected(WindowControl& control, UINT message, WPARAM wparam,
                                     LPARAM lparam) const override {
    switch (message) {
      case WM_COMMAND:
        // BN_DOUBLECLICKED is the second click of two quick ones, where a
        // button reports it (BS_NOTIFY, owner-drawn): a click all the same.
        if ((HIWORD(wparam) == BN_CLICKED || HIWORD(wparam) == BN_DOUBLECLICKED) &&
            control.entry->on_click != nullptr) {
          control.entry->on_click();
        }
        return 0;
      case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header->code == NM_CUSTOMDRAW) {
          return CustomDrawButton(*reinterpret_cast<const NMCUSTOMDRAW*>(lparam));
        }
        return std::nullopt;
      }
      case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      default:
        return std::nullopt;
    }
  }
};

}  // namespace

const ControlBuilder& PushButtonBuilder() {
  static const PushButtonKind kind;
  return kind;
}

}  // namespace qvod::win32
