// The edit boxes: the one-line boxes (the address, find and replacement
// boxes) and the multi-line result box. Both are the system's EDIT control,
// with no limit but the system's, their table colours through the reflected
// WM_CTLCOLOREDIT, and a subclass of their own for the silver frame.
// https://learn.microsoft.com/windows/win32/controls/edit-control-styles
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include "app/win32/control_kinds.h"
#include "app/win32/silver_look.h"

namespace qvod::win32 {
namespace {

constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT;

// Colours and limits shared by both kinds of edit box.
class EditKind : public ControlBuilder {
 public:
  void SetUp(WindowControl& control) const override {
    // No limit but the system's.
    SendMessageW(control.hwnd, EM_SETLIMITTEXT, 0, 0);
    if (control.entry->background) {
      control.background = CreateSolidBrush(ToColorRef(*control.entry->background));
    }
    SetWindowSubclass(control.hwnd, Proc(), 0, 0);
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

 protected:
  // The subclass procedure of the kind.
  virtual SUBCLASSPROC Proc() const = 0;
};

// One line, scrolling sideways, with a sunken border whose outer line takes
// the frame colour under the look.
class OneLineEditKind : public EditKind {
 public:
  ControlForm Form() const override {
    return {L"EDIT", kEditStyle | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
  }

 private:
  SUBCLASSPROC Proc() const override { return OneLineEditProc; }

  static LRESULT CALLBACK OneLineEditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam,
                                          UINT_PTR id, DWORD_PTR) {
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

// The result box: multi-line, a vertical scroll bar, scrolling down as text
// comes, Enter a line break, and a flat one-pixel border in the frame colour
// under the look.
class ResultBoxKind : public EditKind {
 public:
  ControlForm Form() const override {
    return {L"EDIT",
            kEditStyle | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0};
  }

 private:
  SUBCLASSPROC Proc() const override { return ResultBoxProc; }

  static LRESULT CALLBACK ResultBoxProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR id, DWORD_PTR) {
    switch (message) {
      case WM_PAINT: {
        const LRESULT result = DefSubclassProc(edit, message, wparam, lparam);
        PaintFlatEditFrame(edit);
        return result;
      }
      case WM_NCDESTROY:
        RemoveWindowSubclass(edit, ResultBoxProc, id);
        break;
      default:
        break;
    }
    return DefSubclassProc(edit, message, wparam, lparam);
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

}  // namespace qvod::win32
