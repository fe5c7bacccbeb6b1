// Helpers of the Win32 window tests: pumping the window's messages while a
// worker runs, and reading controls as the window system sees them.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/wide_string_win32.h"

namespace qvod::win32::testing {

// Dispatches this thread's pending messages. A WM_QUIT left behind by a window
// destroyed earlier is dropped.
inline void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Runs body on a worker thread while this (the window's) thread keeps
// dispatching messages, as the window's thread does while workers run: it
// wakes for each message and for the worker's end. Returns false when the
// worker did not end within 2 minutes.
inline bool RunOnWorker(const std::function<void()>& body) {
  const HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&body, ended] {
    body();
    SetEvent(ended);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  bool done = false;
  while (!done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      break;
    }
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &ended, static_cast<DWORD>(left.count()),
                                                   QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    done = woke == WAIT_OBJECT_0;
    PumpMessages();
  }
  if (!done) {
    worker.detach();
    return false;
  }
  worker.join();
  CloseHandle(ended);
  return true;
}

inline std::wstring ClassName(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Returns the UTF-16 form of a UTF-8 literal (the table's texts).
inline std::wstring Wide(std::u8string_view utf8) {
  return platform::Utf8ToWide(
      std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// Returns the UTF-8 form of UTF-16 text (for test messages).
inline std::string Utf8(std::wstring_view text) { return platform::WideToUtf8(text); }

}  // namespace qvod::win32::testing
