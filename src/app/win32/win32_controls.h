// Win32Controls: the control operations of the core carried out on
// MainWindow's controls. On the window's thread an operation runs directly;
// from any other thread the window carries it out while the caller waits
// (MainWindow::RunOnWindowThread). Once Detach has been called or the window
// is gone, operations do nothing and reads give empty texts.
//
// Texts are GBK. The result box holds the core's CR LF line ends as its own
// line breaks; a lone CR, a lone LF and a NUL are kept as stand-in characters
// (see ResultBoxTextFromGbk), so that its text reads back byte for byte.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "app/win32/main_window.h"
#include "core/controls.h"

namespace qvod::win32 {

class Win32Controls : public Controls {
 public:
  // Takes the window (on its thread); the window must outlive every operation
  // that finds it still attached.
  explicit Win32Controls(MainWindow* window);

  std::string Text(Control control) override;
  void SetText(Control control, std::string_view text) override;
  void AppendResult(std::string_view text) override;
  void SetWindowCaption(std::string_view text) override;
  void SetLinkAddress(std::string_view address) override;
  void SetTextColor(Control control, Rgb color) override;
  void SetBusy(bool busy) override;

  // From now on every operation does nothing and reads give empty texts (the
  // window is closing). Any thread.
  void Detach();

 private:
  // Runs op(window) on the window's thread while the window is attached.
  void WithWindow(const std::function<void(MainWindow&)>& op);

  MainWindow* const window_;  // its controls used on the window's thread only
  std::atomic<bool> detached_{false};
};

}  // namespace qvod::win32
