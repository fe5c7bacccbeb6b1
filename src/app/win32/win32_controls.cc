#include "app/win32/win32_controls.h"

#include "app/win32/control_kinds.h"
#include "app/win32/hyperlink_box.h"
#include "app/win32/wide_text.h"
#include "platform/wide_string_win32.h"

namespace qvod::win32 {
Win32Controls::Win32Controls(MainWindow* window) : window_(window) {}

void Win32Controls::Detach() { detached_ = true; }

void Win32Controls::WithWindow(const std::function<void(MainWindow&)>& op) {
  if (detached_) {
    return;
  }
  window_->RunOnWindowThread([this, &op] {
    // Checked again on the window's thread: the window may have begun to close
    // while the caller waited.
    if (!detached_ && window_->hwnd() != nullptr) {
      op(*window_);
    }
  });
}

// The texts are converted on the caller's thread, not in the operation: the
// result box may hold megabytes, and the window's thread only touches controls.

std::string Win32Controls::Text(Control control) {
  std::wstring wide;
  WithWindow([&](MainWindow& window) { wide = WindowText(window.ControlWindow(control)); });
  return control == Control::kResultBox ? GbkFromResultBoxText(wide) : platform::WideToGbk(wide);
}

void Win32Controls::SetText(Control control, std::string_view text) {
  const std::wstring wide =
      control == Control::kResultBox ? ResultBoxTextFromGbk(text) : platform::GbkToWide(text);
  WithWindow([&](MainWindow& window) {
    HWND target = window.ControlWindow(control);
    SetWindowTextW(target, wide.c_str());
    // A label is painted again at once, so that each step of the banner shows.
    if (control == Control::kBannerLabel) {
      InvalidateRect(target, nullptr, TRUE);
    }
  });
}

void Win32Controls::AppendResult(std::string_view text) {
  const std::wstring wide = ResultBoxTextFromGbk(text);
  WithWindow([&](MainWindow& window) {
    HWND box = window.ControlWindow(Control::kResultBox);
    // Lines that stream in are painted together, a few tens of times a second.
    window.Quieten(box);
    AppendToResultBox(box, wide.c_str());
  });
}

void Win32Controls::SetWindowCaption(std::string_view text) {
  const std::wstring wide = platform::GbkToWide(text);
  WithWindow([&](MainWindow& window) { SetWindowTextW(window.hwnd(), wide.c_str()); });
}

void Win32Controls::SetLinkAddress(std::string_view address) {
  const std::wstring wide = platform::GbkToWide(address);
  WithWindow([&](MainWindow& window) {
    SetHyperlinkAddress(window.ControlWindow(Control::kVersionLink), wide);
  });
}

void Win32Controls::SetTextColor(Control control, Rgb color) {
  WithWindow([&](MainWindow& window) {
    HWND target = window.ControlWindow(control);
    if (control == Control::kVersionLink) {
      SetHyperlinkNormalColor(target, color);
    } else {
      window.SetTextColor(target, color);
    }
  });
}

void Win32Controls::SetBusy(bool busy) {
  WithWindow([&](MainWindow& window) { window.SetBusy(busy); });
}

}  // namespace qvod::win32
