#include "app/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "app/win32/silver_look.h"
#include "platform/wide_string_win32.h"

namespace qvod::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"QvodGrabMainWindow";
constexpr int kFirstControlId = 1000;
constexpr int kTableDpi = 96;
constexpr int kAppIconId = 1;  // the icon resource of the .exe
// The window's timers: calls held back behind the user's input, and the
// painting of a control held back while text streams in.
constexpr UINT_PTR kDrainTimer = 1;
constexpr UINT_PTR kRepaintTimer = 2;

constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;

bool RegisterWindowClass(WNDPROC window_proc) {
  static const bool registered = [window_proc] {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kAppIconId));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0;
  }();
  return registered;
}

}  // namespace

std::unique_ptr<MainWindow> MainWindow::Create() {
  std::unique_ptr<MainWindow> window(new MainWindow);
  if (!window->Build()) {
    return nullptr;
  }
  return window;
}

MainWindow::~MainWindow() {
  if (hwnd_ != nullptr) {
    DestroyWindow(hwnd_);
  }
  for (const WindowControl& state : controls_) {
    if (state.background != nullptr) {
      DeleteObject(state.background);
    }
  }
  for (const auto& [px, font] : fonts_) {
    DeleteObject(font);
  }
}

int MainWindow::Scale(int length) const { return MulDiv(length, dpi_, kTableDpi); }

bool MainWindow::Build() {
  if (!RegisterWindowClass(WindowProc)) {
    return false;
  }
  HDC screen = GetDC(nullptr);
  if (screen != nullptr) {
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  if (dpi_ <= 0) {
    dpi_ = kTableDpi;
  }
  // The frame around the table's client area, as the system draws it.
  RECT outer{0, 0, Scale(kMainWindow.client_width), Scale(kMainWindow.client_height)};
  AdjustWindowRectEx(&outer, kWindowStyle, FALSE, kWindowExStyle);
  // The window procedure is ours from the first message on, so that
  // WM_NCCREATE can tie the window to this object.
  CreateWindowExW(kWindowExStyle, kWindowClass, L"", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) {
    return false;
  }
  handle_ = hwnd_;
  thread_id_ = GetCurrentThreadId();
  controls_.reserve(MainWindowControls().size());
  int id = kFirstControlId;
  for (const ControlEntry& entry : MainWindowControls()) {
    if (!BuildControl(entry, id++)) {
      return false;
    }
  }
  for (WindowControl& control : controls_) {
    BuilderOf(control.entry->kind).OnWindowBuilt(control);
  }
  CentreOnScreen();
  return true;
}

bool MainWindow::BuildControl(const ControlEntry& entry, int id) {
  const ControlBuilder& builder = BuilderOf(entry.kind);
  const ControlForm form = builder.Form();
  const std::wstring text = platform::Utf8ToWide(
      std::string_view(reinterpret_cast<const char*>(entry.text.data()), entry.text.size()));
  const ControlRect rect = RectInWindow(entry);
  HWND control = CreateWindowExW(
      form.ex_style, form.class_name, text.c_str(), form.style, Scale(rect.x), Scale(rect.y),
      Scale(rect.width), Scale(rect.height), hwnd_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) {
    return false;
  }
  const int font_px = entry.font_px != 0 ? entry.font_px : kMainWindow.font_px;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontOfHeight(font_px)), FALSE);
  controls_.push_back({&entry, control, entry.text_color.value_or(kBlack), nullptr});
  builder.SetUp(controls_.back());
  return true;
}

HFONT MainWindow::FontOfHeight(int px) {
  for (const auto& [height, font] : fonts_) {
    if (height == px) {
      return font;
    }
  }
  // The default face of the GB2312 character set, found by the font mapper.
  HFONT font = CreateFontW(-Scale(px), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"");
  fonts_.emplace_back(px, font);
  return font;
}

void MainWindow::CentreOnScreen() {
  // The whole screen (the primary one), not its work area.
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int x = (screen_width - width) / 2;
  const int y = (screen_height - height) / 2;
  normal_rect_ = {x, y, x + width, y + height};
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::Show(int show_command) {
  ShowWindow(hwnd_, show_command == SW_SHOWMAXIMIZED ? SW_SHOWNORMAL : show_command);
  // On Windows the first ShowWindow of a program may take its command from
  // the launcher's STARTUPINFO instead; the window then restores itself.
}

void MainWindow::OnGetMinMaxInfo(MINMAXINFO& info) const {
  // A maximised window would take the normal size and place, so that even a
  // maximise that gets through changes nothing that shows.
  const LONG width = normal_rect_.right - normal_rect_.left;
  const LONG height = normal_rect_.bottom - normal_rect_.top;
  if (width <= 0 || height <= 0) {
    return;  // not yet placed
  }
  info.ptMaxSize = {width, height};
  info.ptMaxPosition = {normal_rect_.left, normal_rect_.top};
  info.ptMinTrackSize = info.ptMaxTrackSize = {width, height};
}

HWND MainWindow::ControlWindow(std::u8string_view name) const {
  for (const WindowControl& state : controls_) {
    if (state.entry->name == name) {
      return state.hwnd;
    }
  }
  return nullptr;
}

HWND MainWindow::ControlWindow(Control control) const {
  return ControlWindow(ControlName(control));
}

const WindowControl* MainWindow::StateOf(HWND control) const {
  for (const WindowControl& state : controls_) {
    if (state.hwnd == control) {
      return &state;
    }
  }
  return nullptr;
}

WindowControl* MainWindow::StateOf(HWND control) {
  return const_cast<WindowControl*>(std::as_const(*this).StateOf(control));
}

void MainWindow::SetTextColor(HWND control, Rgb color) {
  if (WindowControl* state = StateOf(control)) {
    state->text_color = color;
    InvalidateRect(control, nullptr, TRUE);
  }
}

Rgb MainWindow::TextColor(HWND control) const {
  const WindowControl* state = StateOf(control);
  return state != nullptr ? state->text_color : kBlack;
}

void MainWindow::SetBusy(bool busy) {
  busy_ = busy;
  // The pointer changes now, not at the next move of the mouse.
  POINT point;
  if (hwnd_ == nullptr || !GetCursorPos(&point)) {
    return;
  }
  HWND under = WindowFromPoint(point);
  if (under != nullptr && (under == hwnd_ || IsChild(hwnd_, under))) {
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(hit, WM_MOUSEMOVE));
  }
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (const std::optional<LRESULT> answer = Reflect(message, wparam, lparam)) {
        return *answer;
      }
      break;
    case WM_SETCURSOR:
      return OnSetCursor(wparam, lparam);
    case WM_ACTIVATE:
      OnActivate(wparam);
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_MAXIMIZE) {
        return 0;  // fixed in size: the window menu offers no maximise either
      }
      break;
    case WM_GETMINMAXINFO:
      OnGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_SIZE:
      // Maximised all the same (ShowWindow by another program, or the
      // launcher's show command): back to normal once the call that did it
      // has returned.
      if (wparam == SIZE_MAXIMIZED) {
        PostMessageW(hwnd_, kRestoreNormalMessage, 0, 0);
      }
      break;
    case kRestoreNormalMessage:
      if (IsZoomed(hwnd_)) {
        ShowWindow(hwnd_, SW_RESTORE);
      }
      return 0;
    case WM_SETFOCUS:
      // The window itself never keeps the focus: its control does.
      RestoreFocus();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case kDrainCallsMessage:
      DrainCalls();
      return 0;
    case WM_TIMER:
      if (wparam == kDrainTimer) {
        KillTimer(hwnd_, kDrainTimer);
        DrainCalls();
        return 0;
      }
      if (wparam == kRepaintTimer) {
        PaintNow();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

std::optional<LRESULT> MainWindow::Reflect(UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND from = message == WM_NOTIFY ? reinterpret_cast<const NMHDR*>(lparam)->hwndFrom
                                         : reinterpret_cast<HWND>(lparam);
  WindowControl* control = from != nullptr ? StateOf(from) : nullptr;
  if (control == nullptr) {
    return std::nullopt;
  }
  return BuilderOf(control->entry->kind).OnReflected(*control, message, wparam, lparam);
}

LRESULT MainWindow::OnSetCursor(WPARAM wparam, LPARAM lparam) {
  const WindowControl* state = StateOf(reinterpret_cast<HWND>(wparam));
  const bool own_pointer = state != nullptr && BuilderOf(state->entry->kind).KeepsItsPointer();
  if (busy_ && LOWORD(lparam) == HTCLIENT && !own_pointer) {
    SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    return TRUE;
  }
  return DefWindowProcW(hwnd_, WM_SETCURSOR, wparam, lparam);
}

bool MainWindow::RunOnWindowThread(const std::function<void()>& op) {
  if (GetCurrentThreadId() == thread_id_) {
    op();
    EndQuiet();
    return true;
  }
  return calls_.Call(op);
}

void MainWindow::DrainCalls() {
  const bool more = calls_.Drain();
  EndQuiet();
  PaintIfDue();
  if (!more) {
    return;
  }
  // A posted message comes before the user's input, paints and timers, and
  // a timer after them all: while any of those waits, the calls wait for a
  // timer of their own, otherwise they go on at once.
  if (HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_TIMER)) != 0) {
    SetTimer(hwnd_, kDrainTimer, USER_TIMER_MINIMUM, nullptr);
  } else {
    PostMessageW(hwnd_, kDrainCallsMessage, 0, 0);
  }
}

void MainWindow::Quieten(HWND control) {
  if (quiet_ != control) {
    EndQuiet();
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if ((style & WS_VISIBLE) != 0) {
      SetWindowLongW(control, GWL_STYLE, style & ~WS_VISIBLE);
      quiet_ = control;
    }
  }
  if (to_paint_ != control) {
    PaintNow();
    to_paint_ = control;
    to_paint_since_ = GetTickCount();
    SetTimer(hwnd_, kRepaintTimer, kRepaintMs, nullptr);
  }
}

void MainWindow::EndQuiet() {
  if (quiet_ != nullptr) {
    SetWindowLongW(quiet_, GWL_STYLE, GetWindowLongW(quiet_, GWL_STYLE) | WS_VISIBLE);
    quiet_ = nullptr;
  }
}

void MainWindow::PaintIfDue() {
  if (to_paint_ != nullptr && GetTickCount() - to_paint_since_ >= kRepaintMs) {
    PaintNow();
  }
}

void MainWindow::PaintNow() {
  if (to_paint_ == nullptr) {
    return;
  }
  KillTimer(hwnd_, kRepaintTimer);
  const HWND control = to_paint_;
  to_paint_ = nullptr;
  RedrawWindow(control, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
}

void MainWindow::OnActivate(WPARAM wparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    // Read before the focus moves on. (A message box disables the window
    // first, which leaves a control's focus where it is.)
    const HWND focus = GetFocus();
    if (focus != nullptr && IsChild(hwnd_, focus)) {
      last_focus_ = focus;
    }
    return;
  }
  if (HIWORD(wparam) == 0) {  // not while minimised
    RestoreFocus();
  }
}

void MainWindow::RestoreFocus() {
  if (last_focus_ != nullptr && IsWindow(last_focus_)) {
    SetFocus(last_focus_);
    return;
  }
  const HWND address_box = ControlWindow(Control::kAddressBox);
  SendMessageW(address_box, EM_SETSEL, 0, -1);
  SetFocus(address_box);
  last_focus_ = address_box;
}

void MainWindow::OnDestroy() {
  // Workers waiting for the window, or about to, are turned away.
  calls_.Close();
  EndQuiet();
  to_paint_ = nullptr;
  if (on_destroying_) {
    on_destroying_();
  }
  PostQuitMessage(0);
}

}  // namespace qvod::win32
