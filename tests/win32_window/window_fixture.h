// The fixture of the Win32 window tests: the real window, shown without
// being activated, with its control operations and headless services.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string_view>

#include "app/win32/main_window.h"
#include "app/win32/win32_controls.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/shared_state.h"
#include "window_helpers.h"

namespace qvod::win32::testing {

// Each test gets a new shared state, window, controls and services, and TearDown undoes them
// roughly in reverse.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSharedState();
    window_ = MainWindow::Create();
    // A failed ASSERT stops the test here, before its body runs.
    ASSERT_NE(window_, nullptr) << "no window: is there an X display for Wine?";
    controls_ = std::make_shared<Win32Controls>(window_.get());
    SetControls(controls_);
    services_ = std::make_shared<HeadlessServices>();
    SetServices(services_);
    // The window is shown without taking focus and is painted and pumped before any test reads it.
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window_->hwnd());
    PumpMessages();
  }
  // The global controls and services are cleared before the window they wrap is destroyed; pumping
  // then dispatches what destruction left queued, before the shared state is released.
  void TearDown() override {
    SetControls(nullptr);
    SetServices(nullptr);
    window_.reset();
    PumpMessages();
    ReleaseSharedState();
  }

  HWND Control(std::u8string_view name) const { return window_->ControlWindow(name); }
  HWND Control(qvod::Control control) const { return window_->ControlWindow(control); }

  std::unique_ptr<MainWindow> window_;
  std::shared_ptr<Win32Controls> controls_;
  std::shared_ptr<HeadlessServices> services_;
};

}  // namespace qvod::win32::testing
