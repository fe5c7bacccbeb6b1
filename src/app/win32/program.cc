#include "app/win32/program.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "app/startup.h"
#include "app/win32/main_window.h"
#include "app/win32/silver_look.h"
#include "app/win32/win32_controls.h"
#include "app/win32/win32_services.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/workers.h"

namespace qvod::win32 {
namespace {

// Returns the exit code of the loop (WM_QUIT's), once the window is gone.
int RunMessageLoop(HWND window) {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (got == -1) {
      return 1;
    }
    // The dialog manager's keys: Tab and Shift+Tab move between the controls,
    // Enter presses the focused button (see push_button.cc); Esc comes to the
    // window as IDCANCEL, which it ignores.
    if (IsWindow(window) && IsDialogMessageW(window, &message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

void RunWindowProgram(int show_command, const std::function<void(MainWindow&)>& on_shown) {
  // The shell's "open" and "explore" may call on COM on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const INITCOMMONCONTROLSEX common_controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&common_controls);

  StartUp();
  SetServices(std::make_shared<Win32Services>());

  std::unique_ptr<MainWindow> window = MainWindow::Create();
  if (!window) {
    EndProcess(1);
  }
  auto controls = std::make_shared<Win32Controls>(window.get());
  SetControls(controls);
  window->SetOnDestroying([controls] {
    // Workers that run on after this find the controls gone, not half-destroyed.
    controls->Detach();
    OnMainWindowDestroying();
  });
  OnMainWindowCreated(SwitchOnSilverLook);
  window->Show(show_command);
  UpdateWindow(window->hwnd());
  if (on_shown) {
    on_shown(*window);
  }

  const int code = RunMessageLoop(window->hwnd());
  controls->Detach();
  // Ends the process before any destructor runs, so that a late worker never
  // meets a destroyed window.
  EndProcess(code);
}

}  // namespace qvod::win32
