#include "app/win32/silver_look.h"

namespace qvod::win32 {
namespace {

bool g_silver_on = false;  // window's thread only
HHOOK g_hook = nullptr;    // window's thread only

bool HasClass(HWND window, const wchar_t* name) {
  wchar_t found[32] = {};
  return GetClassNameW(window, found, 32) > 0 && _wcsicmp(found, name) == 0;
}

bool IsPushButton(HWND window) {
  const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
  return HasClass(window, L"Button") && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// A dialog box of the thread, a message box among them: its push buttons send
// their custom draw notifications to it, and are drawn as the window's are.
LRESULT CALLBACK SilverDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam,
                                  UINT_PTR id, DWORD_PTR) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header->code == NM_CUSTOMDRAW && IsPushButton(header->hwndFrom)) {
      return CustomDrawButton(*reinterpret_cast<const NMCUSTOMDRAW*>(lparam));
    }
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(dialog, SilverDialogProc, id);
  }
  return DefSubclassProc(dialog, message, wparam, lparam);
}

// Gives a window of the thread the look where the window itself does not
// draw in it: the dialog boxes (class "#32770").
void TakeLook(HWND window) {
  if (HasClass(window, L"#32770")) {
    SetWindowSubclass(window, SilverDialogProc, 0, 0);
  }
}

LRESULT CALLBACK LookHook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    TakeLook(reinterpret_cast<HWND>(wparam));
  }
  return CallNextHookEx(g_hook, code, wparam, lparam);
}

BOOL CALLBACK LookOfThreadWindow(HWND window, LPARAM) {
  TakeLook(window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return TRUE;
}

}  // namespace

void SwitchOnSilverLook() {
  g_silver_on = true;
  if (g_hook == nullptr) {
    g_hook = SetWindowsHookExW(WH_CBT, LookHook, nullptr, GetCurrentThreadId());
  }
  EnumThreadWindows(GetCurrentThreadId(), LookOfThreadWindow, 0);
}

bool SilverLookOn() { return g_silver_on; }

}  // namespace qvod::win32
