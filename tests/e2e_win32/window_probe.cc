// A small Windows program that the keyboard test runs beside qvodgrab.exe, in
// the same Wine session: it looks at the program's window from outside, as
// another process of the desktop sees it, and acts on it as such a process
// can. It reads one command per line on standard input and answers each with
// one line of JSON on standard output:
//
//   state                 the window (found, active, zoomed, its outer and client
//                         rectangles on the screen), the focused control and, in an
//                         edit box, its selection, every child (class, rectangle in
//                         client coordinates, text), and the message boxes of its
//                         thread with their buttons (rectangles on the screen)
//   activate              activates the program's window and waits until it is
//   forge W L             sends the window's message that runs the calls of workers
//                         (WM_APP + 1) with wParam W and lParam L, as any process
//                         may; answers whether the window still answers after it
//   away-and-back         activates a window of the probe's own, waits until the
//                         program's window is no longer active, then activates
//                         the program's window again and waits until it is
//   maximise              asks the window to maximise: WM_SYSCOMMAND SC_MAXIMIZE,
//                         then ShowWindow(SW_MAXIMIZE) as another program may
//   launch SHOW PATH      starts PATH (a Windows path) with STARTF_USESHOWWINDOW
//                         and wShowWindow SHOW (3: maximised), as a shortcut set to
//                         run maximised does, and waits for its window
//   wait-exit             waits for the program started by launch; its exit code
//
// Numbers are decimal. Ends at the end of its input.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/win32/main_window.h"
#include "platform/wide_string_win32.h"

namespace {

constexpr wchar_t kMainWindowClass[] = L"QvodGrabMainWindow";
constexpr DWORD kAnswerMs = 5000;
constexpr auto kWaitLimit = std::chrono::seconds(30);

HANDLE g_launched = nullptr;  // the process that launch started

std::string Json(std::wstring_view text) {
  std::string out = "\"";
  for (const char c : qvod::platform::WideToUtf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Json(const RECT& r) {
  std::ostringstream out;
  out << "[" << r.left << "," << r.top << "," << r.right - r.left << "," << r.bottom - r.top << "]";
  return out.str();
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The text of a window of another process: WM_GETTEXT is carried across.
std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &length)) {
    return L"<no answer>";
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, kAnswerMs, &copied);
  text.resize(copied);
  return text;
}

RECT RectInClient(HWND window, HWND parent) {
  RECT rect;
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

HWND MainWindow() { return FindWindowW(kMainWindowClass, nullptr); }

bool Answers(HWND window) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &result) != 0;
}

GUITHREADINFO ThreadInfo(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info;
}

struct BoxSearch {
  DWORD thread;
  std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM search) {
  auto* s = reinterpret_cast<BoxSearch*>(search);
  if (IsWindowVisible(window) && ClassOf(window) == L"#32770") {
    s->boxes.push_back(window);
  }
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM children) {
  reinterpret_cast<std::vector<HWND>*>(children)->push_back(window);
  return TRUE;
}

std::vector<HWND> ChildrenOf(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

std::string State() {
  const HWND window = MainWindow();
  if (window == nullptr) {
    return "{\"window\":false}";
  }
  const GUITHREADINFO info = ThreadInfo(window);
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  std::ostringstream out;
  out << "{\"window\":true,\"answers\":" << (Answers(window) ? "true" : "false")
      << ",\"active\":" << (info.hwndActive == window ? "true" : "false")
      << ",\"zoomed\":" << (IsZoomed(window) ? "true" : "false")
      << ",\"enabled\":" << (IsWindowEnabled(window) ? "true" : "false")
      << ",\"outer\":" << Json(outer) << ",\"client\":" << Json(client) << ",\"focus\":";
  if (info.hwndFocus != nullptr && GetParent(info.hwndFocus) == window) {
    out << Json(RectInClient(info.hwndFocus, window));
  } else {
    out << "null";
  }
  // The selection of the focused edit box: EM_GETSEL without pointers packs
  // its start and end into the result.
  out << ",\"selection\":";
  DWORD_PTR selection = 0;
  if (info.hwndFocus != nullptr && _wcsicmp(ClassOf(info.hwndFocus).c_str(), L"Edit") == 0 &&
      SendMessageTimeoutW(info.hwndFocus, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs,
                          &selection)) {
    out << "[" << LOWORD(selection) << "," << HIWORD(selection) << "]";
  } else {
    out << "null";
  }
  out << ",\"controls\":[";
  bool first = true;
  for (const HWND child : ChildrenOf(window)) {
    out << (first ? "" : ",") << "{\"class\":" << Json(ClassOf(child))
        << ",\"rect\":" << Json(RectInClient(child, window)) << ",\"text\":" << Json(TextOf(child))
        << ",\"visible\":" << (IsWindowVisible(child) ? "true" : "false") << "}";
    first = false;
  }
  out << "],\"boxes\":[";
  BoxSearch search{GetWindowThreadProcessId(window, nullptr), {}};
  EnumThreadWindows(search.thread, CollectBox, reinterpret_cast<LPARAM>(&search));
  first = true;
  for (const HWND box : search.boxes) {
    RECT rect;
    GetWindowRect(box, &rect);
    out << (first ? "" : ",") << "{\"caption\":" << Json(TextOf(box)) << ",\"rect\":" << Json(rect)
        << ",\"buttons\":[";
    bool first_button = true;
    for (const HWND child : ChildrenOf(box)) {
      if (_wcsicmp(ClassOf(child).c_str(), L"Button") != 0) {
        continue;
      }
      RECT button;
      GetWindowRect(child, &button);
      out << (first_button ? "" : ",") << "{\"text\":" << Json(TextOf(child))
          << ",\"rect\":" << Json(button) << "}";
      first_button = false;
    }
    out << "]}";
    first = false;
  }
  out << "]}";
  return out.str();
}

std::string Forge(WPARAM wparam, LPARAM lparam) {
  const HWND window = MainWindow();
  if (window == nullptr) {
    return "{\"window\":false}";
  }
  DWORD_PTR result = 0;
  const bool sent =
      SendMessageTimeoutW(window, WM_APP + 1, wparam, lparam, SMTO_ABORTIFHUNG, kAnswerMs, &result);
  std::ostringstream out;
  out << "{\"window\":true,\"sent\":" << (sent ? "true" : "false")
      << ",\"answers\":" << (Answers(window) ? "true" : "false") << "}";
  return out.str();
}

// Dispatches the probe's own messages until done() or the limit.
template <typename Done>
bool PumpUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

std::string AwayAndBack() {
  const HWND window = MainWindow();
  if (window == nullptr) {
    return "{\"window\":false}";
  }
  const HWND own = CreateWindowExW(0, L"STATIC", L"qvod probe", WS_POPUP | WS_VISIBLE | WS_CAPTION,
                                   0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(own);
  SetActiveWindow(own);
  const bool left = PumpUntil([&] { return ThreadInfo(window).hwndActive != window; });
  SetForegroundWindow(window);
  const bool back = PumpUntil([&] { return ThreadInfo(window).hwndActive == window; });
  DestroyWindow(own);
  std::ostringstream out;
  out << "{\"window\":true,\"left\":" << (left ? "true" : "false")
      << ",\"back\":" << (back ? "true" : "false") << "}";
  return out.str();
}

std::string Activate() {
  const HWND window = MainWindow();
  if (window == nullptr) {
    return "{\"window\":false}";
  }
  SetForegroundWindow(window);
  const bool active = PumpUntil([&] { return ThreadInfo(window).hwndActive == window; });
  return std::string("{\"window\":true,\"active\":") + (active ? "true" : "false") + "}";
}

std::string Maximise() {
  const HWND window = MainWindow();
  if (window == nullptr) {
    return "{\"window\":false}";
  }
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0, SMTO_ABORTIFHUNG, kAnswerMs, &result);
  ShowWindow(window, SW_MAXIMIZE);
  return "{\"window\":true,\"answers\":" + std::string(Answers(window) ? "true" : "false") + "}";
}

std::string Launch(int show, const std::wstring& path) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + path + L"\"";
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return "{\"started\":false}";
  }
  CloseHandle(process.hThread);
  g_launched = process.hProcess;
  const bool shown = PumpUntil([] {
    const HWND window = MainWindow();
    return window != nullptr && IsWindowVisible(window);
  });
  return std::string("{\"started\":true,\"shown\":") + (shown ? "true" : "false") + "}";
}

std::string WaitExit() {
  if (g_launched == nullptr) {
    return "{\"launched\":false}";
  }
  DWORD code = 0;
  const bool ended = WaitForSingleObject(g_launched, 30000) == WAIT_OBJECT_0;
  GetExitCodeProcess(g_launched, &code);
  return "{\"launched\":true,\"ended\":" + std::string(ended ? "true" : "false") +
         ",\"code\":" + std::to_string(code) + "}";
}

std::string Run(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "state") {
    return State();
  }
  if (command == "forge") {
    long long wparam = 0;
    long long lparam = 0;
    words >> wparam >> lparam;
    return Forge(static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
  }
  if (command == "away-and-back") {
    return AwayAndBack();
  }
  if (command == "activate") {
    return Activate();
  }
  if (command == "maximise") {
    return Maximise();
  }
  if (command == "launch") {
    int show = SW_SHOWNORMAL;
    words >> show;
    std::string path;
    std::getline(words >> std::ws, path);
    return Launch(show, qvod::platform::Utf8ToWide(path));
  }
  if (command == "wait-exit") {
    return WaitExit();
  }
  return "{\"error\":" + Json(qvod::platform::Utf8ToWide(line)) + "}";
}

}  // namespace

int main() {
  // The program's message: the one this probe forges.
  static_assert(qvod::win32::kDrainCallsMessage == WM_APP + 1);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::cout << Run(line) << std::endl;
  }
  return 0;
}
