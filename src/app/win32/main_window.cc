#include "app/win32/main_window.h"

#include <commctrl.h>

#include "app/win32/hyperlink_box.h"
#include "app/win32/silver_look.h"
#include "app/win32/wide_text.h"
#include "platform/wide_string_win32.h"

namespace qvod::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"QvodGrabMainWindow";
constexpr int kFirstControlId = 1000;
constexpr int kTableDpi = 96;
constexpr int kAppIconId = 1;  // the icon resource of the .exe

constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;

// The class name, styles and extended styles that each kind of control is made with.
struct KindStyle {
  const wchar_t* class_name;
  DWORD style;
  DWORD ex_style;
};

KindStyle StyleOf(ControlKind kind) {
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  switch (kind) {
    case ControlKind::kGroupBox:
      // The group box paints its whole inside, so its children are clipped
      // out; Tab moves into it.
      return {L"BUTTON", kChild | BS_GROUPBOX | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
    case ControlKind::kOneLineEdit:
      return {L"EDIT", kChild | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::kMultiLineEdit:
      return {L"EDIT",
              kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_LEFT | ES_MULTILINE |
                  ES_AUTOVSCROLL | ES_WANTRETURN,
              0};
    case ControlKind::kButton:
      return {L"BUTTON", kChild | WS_TABSTOP | BS_PUSHBUTTON | BS_OWNERDRAW, 0};
    case ControlKind::kLabel:
      return {L"STATIC", kChild | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0};
    case ControlKind::kHyperlinkBox:
      return {HyperlinkBoxClass(), kChild, 0};
  }
  return {L"STATIC", kChild, 0};
}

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

COLORREF ToColorRef(Rgb color) { return RGB(color.red, color.green, color.blue); }

bool IsEditKind(ControlKind kind) {
  return kind == ControlKind::kOneLineEdit || kind == ControlKind::kMultiLineEdit;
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
  for (const ControlState& state : controls_) {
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
  controls_.reserve(MainWindowControls().size());
  int id = kFirstControlId;
  for (const ControlEntry& entry : MainWindowControls()) {
    HWND parent = entry.parent.empty() ? hwnd_ : ControlWindow(entry.parent);
    if (parent == nullptr || BuildControl(entry, parent, id++) == nullptr) {
      return false;
    }
  }
  CentreOnScreen();
  return true;
}

HWND MainWindow::BuildControl(const ControlEntry& entry, HWND parent, int id) {
  const KindStyle kind = StyleOf(entry.kind);
  const std::wstring text = platform::Utf8ToWide(
      std::string_view(reinterpret_cast<const char*>(entry.text.data()), entry.text.size()));
  HWND control = CreateWindowExW(
      kind.ex_style, kind.class_name, text.c_str(), kind.style, Scale(entry.rect.x),
      Scale(entry.rect.y), Scale(entry.rect.width), Scale(entry.rect.height), parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) {
    return nullptr;
  }
  const int font_px = entry.font_px != 0 ? entry.font_px : kMainWindow.font_px;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontOfHeight(font_px)), FALSE);

  HBRUSH background = nullptr;
  if (entry.background) {
    background = CreateSolidBrush(ToColorRef(*entry.background));
  }
  controls_.push_back({&entry, control, entry.text_color.value_or(kBlack), background});

  switch (entry.kind) {
    case ControlKind::kGroupBox:
      SetWindowSubclass(control, GroupBoxProc, 0, reinterpret_cast<DWORD_PTR>(this));
      break;
    case ControlKind::kOneLineEdit:
    case ControlKind::kMultiLineEdit:
      // No limit but the system's.
      SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
      SetWindowSubclass(control, EditProc, 0, entry.kind == ControlKind::kMultiLineEdit);
      break;
    case ControlKind::kHyperlinkBox:
      SetHyperlinkNormalColor(control, entry.text_color.value_or(kSilver));
      break;
    case ControlKind::kButton:
    case ControlKind::kLabel:
      break;
  }
  return control;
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
  RECT work;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    return;
  }
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int x = work.left + (work.right - work.left - width) / 2;
  const int y = work.top + (work.bottom - work.top - height) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND MainWindow::ControlWindow(std::u8string_view name) const {
  for (const ControlState& state : controls_) {
    if (state.entry->name == name) {
      return state.hwnd;
    }
  }
  return nullptr;
}

HWND MainWindow::ControlWindow(Control control) const {
  return ControlWindow(ControlName(control));
}

const MainWindow::ControlState* MainWindow::StateOf(HWND control) const {
  for (const ControlState& state : controls_) {
    if (state.hwnd == control) {
      return &state;
    }
  }
  return nullptr;
}

void MainWindow::SetTextColor(HWND control, Rgb color) {
  for (ControlState& state : controls_) {
    if (state.hwnd == control) {
      state.text_color = color;
      InvalidateRect(control, nullptr, TRUE);
    }
  }
}

Rgb MainWindow::TextColor(HWND control) const {
  const ControlState* state = StateOf(control);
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
      OnCommand(wparam, lparam);
      return 0;
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return OnControlColor(message, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_SETCURSOR:
      return OnSetCursor(wparam, lparam);
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case kRunOperationMessage:
      (*reinterpret_cast<const std::function<void()>*>(lparam))();
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

void MainWindow::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) != BN_CLICKED) {
    return;
  }
  const ControlState* state = StateOf(reinterpret_cast<HWND>(lparam));
  if (state != nullptr && state->entry->kind == ControlKind::kButton &&
      state->entry->on_click != nullptr) {
    state->entry->on_click();
  }
}

LRESULT MainWindow::OnControlColor(UINT message, HDC dc, HWND control) {
  const ControlState* state = StateOf(control);
  if (message == WM_CTLCOLOREDIT && state != nullptr && IsEditKind(state->entry->kind)) {
    ::SetTextColor(dc, ToColorRef(state->text_color));
    if (state->background != nullptr) {
      SetBkColor(dc, ToColorRef(*state->entry->background));
      return reinterpret_cast<LRESULT>(state->background);
    }
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
  }
  ::SetTextColor(dc,
                 state != nullptr ? ToColorRef(state->text_color) : GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT MainWindow::OnSetCursor(WPARAM wparam, LPARAM lparam) {
  const ControlState* state = StateOf(reinterpret_cast<HWND>(wparam));
  const bool own_pointer = state != nullptr && (IsEditKind(state->entry->kind) ||
                                                state->entry->kind == ControlKind::kHyperlinkBox);
  if (busy_ && LOWORD(lparam) == HTCLIENT && !own_pointer) {
    SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    return TRUE;
  }
  return DefWindowProcW(hwnd_, WM_SETCURSOR, wparam, lparam);
}

void MainWindow::OnDestroy() {
  if (on_destroying_) {
    on_destroying_();
  }
  PostQuitMessage(0);
}

LRESULT CALLBACK MainWindow::GroupBoxProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam,
                                          UINT_PTR id, DWORD_PTR main_window) {
  switch (message) {
    // The controls inside report to their parent, the group box; the window
    // answers for them.
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_NOTIFY: {
      HWND window = reinterpret_cast<MainWindow*>(main_window)->hwnd_;
      return window != nullptr ? SendMessageW(window, message, wparam, lparam) : 0;
    }
    case WM_ERASEBKGND: {
      RECT rect;
      GetClientRect(box, &rect);
      FillRect(reinterpret_cast<HDC>(wparam), &rect, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT:
      if (PaintGroupBox(box)) {
        return 0;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(box, GroupBoxProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(box, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::EditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR flat_border) {
  if (message == WM_NCPAINT && flat_border == 0) {
    const LRESULT result = DefSubclassProc(edit, message, wparam, lparam);
    PaintSunkenEditFrame(edit);
    return result;
  }
  if (message == WM_PAINT && flat_border != 0) {
    const LRESULT result = DefSubclassProc(edit, message, wparam, lparam);
    PaintFlatEditFrame(edit);
    return result;
  }
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(edit, EditProc, id);
  }
  return DefSubclassProc(edit, message, wparam, lparam);
}

}  // namespace qvod::win32
