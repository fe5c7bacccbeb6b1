// The real Win32 window under Wine: every control against the control table,
// the window's frame and place, the control operations from worker threads,
// the hyperlink box, the busy pointer, the silver look and the services.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/control_table.h"
#include "app/startup.h"
#include "app/win32/hyperlink_box.h"
#include "app/win32/main_window.h"
#include "app/win32/wide_text.h"
#include "app/win32/win32_controls.h"
#include "app/win32/win32_services.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/shared_state.h"
#include "platform/codepage.h"
#include "window_fixture.h"
#include "window_helpers.h"

namespace qvod::win32 {
namespace {

using testing::ClassName;
using testing::PumpMessages;
using testing::RunOnWorker;
using testing::Wide;
using testing::WindowTest;

std::string Gbk(std::u8string_view utf8) {
  return platform::Utf8ToGbk(
      std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// What each kind of control is made of: the class, the style bits it must have
// and those it must not have, and its extended style.
struct KindExpectation {
  const wchar_t* class_name;
  LONG_PTR type_mask;  // the bits of the control's type within its style
  LONG_PTR type;
  LONG_PTR with;
  LONG_PTR without;
  LONG_PTR ex_with;
  LONG_PTR ex_without;
};

KindExpectation ExpectationOf(ControlKind kind) {
  constexpr LONG_PTR kEditNever = ES_READONLY | ES_NOHIDESEL | ES_PASSWORD;
  switch (kind) {
    case ControlKind::kGroupBox:
      // A frame of ours beside its controls (BS_GROUPBOX cannot be drawn in the look).
      return {L"QvodGroupBox", 0, 0, WS_CLIPSIBLINGS, WS_TABSTOP, 0, 0};
    case ControlKind::kOneLineEdit:
      return {L"Edit",
              ES_MULTILINE,
              0,
              ES_AUTOHSCROLL | WS_TABSTOP,
              kEditNever | WS_BORDER | WS_VSCROLL,
              WS_EX_CLIENTEDGE,
              0};
    case ControlKind::kMultiLineEdit:
      // Made with WS_BORDER, which the control takes off its style to draw the
      // flat border itself (SilverLookTest.DrawsTheFramesInTheFrameColour sees it).
      return {L"Edit",         ES_MULTILINE,
              ES_MULTILINE,    ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP,
              kEditNever,      0,
              WS_EX_CLIENTEDGE};
    case ControlKind::kButton:
      // A push button drawn in the look through custom draw, not owner-drawn:
      // the system then keeps Enter, Space and double clicks working.
      return {L"Button", BS_TYPEMASK, BS_PUSHBUTTON, WS_TABSTOP, BS_NOTIFY, 0, 0};
    case ControlKind::kLabel:
      return {L"Static", SS_TYPEMASK, SS_LEFT, SS_NOPREFIX, WS_BORDER, 0, WS_EX_CLIENTEDGE};
    case ControlKind::kHyperlinkBox:
      return {L"QvodHyperlinkBox", 0, 0, 0, WS_BORDER, 0, WS_EX_CLIENTEDGE};
  }
  return {};
}

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

TEST_F(WindowTest, EveryControlMatchesTheTable) {
  for (const ControlEntry& entry : MainWindowControls()) {
    SCOPED_TRACE(std::string(reinterpret_cast<const char*>(entry.name.data()), entry.name.size()));
    HWND control = Control(entry.name);
    ASSERT_NE(control, nullptr);
    const KindExpectation expected = ExpectationOf(entry.kind);
    EXPECT_EQ(_wcsicmp(ClassName(control).c_str(), expected.class_name), 0)
        << "class " << testing::Utf8(ClassName(control));

    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    const LONG_PTR ex_style = GetWindowLongPtrW(control, GWL_EXSTYLE);
    EXPECT_EQ(style & expected.type_mask, expected.type);
    EXPECT_EQ(style & expected.with, expected.with);
    EXPECT_EQ(style & expected.without, 0);
    EXPECT_EQ(ex_style & expected.ex_with, expected.ex_with);
    EXPECT_EQ(ex_style & expected.ex_without, 0);
    EXPECT_TRUE(style & WS_VISIBLE);

    // Every control is a child of the window itself, a group box's controls
    // placed by the box's place: no message of theirs passes a group box.
    EXPECT_EQ(GetParent(control), window_->hwnd());
    const ControlRect place = RectInWindow(entry);
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window_->hwnd(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, window_->Scale(place.x));
    EXPECT_EQ(rect.top, window_->Scale(place.y));
    EXPECT_EQ(rect.right - rect.left, window_->Scale(place.width));
    EXPECT_EQ(rect.bottom - rect.top, window_->Scale(place.height));

    EXPECT_EQ(WindowText(control), Wide(entry.text));

    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW log_font{};
    ASSERT_NE(GetObjectW(font, sizeof log_font, &log_font), 0);
    const int px = entry.font_px != 0 ? entry.font_px : kMainWindow.font_px;
    EXPECT_EQ(log_font.lfHeight, -window_->Scale(px));
    EXPECT_EQ(log_font.lfCharSet, GB2312_CHARSET);
    EXPECT_EQ(log_font.lfWeight, FW_NORMAL);
    // The font that the mapper realises has Chinese glyphs, whatever the code page.
    HDC dc = GetDC(control);
    HGDIOBJ old_font = SelectObject(dc, font);
    EXPECT_EQ(GetTextCharset(dc), GB2312_CHARSET);
    SelectObject(dc, old_font);
    ReleaseDC(control, dc);

    switch (entry.kind) {
      case ControlKind::kOneLineEdit:
      case ControlKind::kMultiLineEdit:
        // No limit but the system's (multi-line: -1, one line: 0x7FFFFFFE).
        EXPECT_GE(static_cast<DWORD>(SendMessageW(control, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEu);
        EXPECT_EQ(window_->TextColor(control), entry.text_color.value_or(kBlack));
        break;
      case ControlKind::kLabel:
        EXPECT_EQ(window_->TextColor(control), entry.text_color.value_or(kBlack));
        break;
      case ControlKind::kHyperlinkBox:
        EXPECT_EQ(HyperlinkNormalColor(control), entry.text_color.value_or(kBlack));
        EXPECT_EQ(HyperlinkCurrentColor(control), entry.text_color.value_or(kBlack));
        break;
      default:
        break;
    }
  }
  // No control beyond the table.
  int children = 0;
  EnumChildWindows(window_->hwnd(), CountWindow, reinterpret_cast<LPARAM>(&children));
  EXPECT_EQ(children, static_cast<int>(MainWindowControls().size()));
}

TEST_F(WindowTest, WindowIsFixedCentredAndCannotBeMaximised) {
  HWND window = window_->hwnd();
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(WindowText(window), L"");

  // The run at another DPI is at that DPI; the layout scales with it.
  wchar_t dpi[16] = {};
  if (GetEnvironmentVariableW(L"QVOD_WINE_DPI", dpi, 16) > 0) {
    EXPECT_EQ(window_->Dpi(), _wtoi(dpi));
  }

  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, window_->Scale(kMainWindow.client_width));
  EXPECT_EQ(client.bottom, window_->Scale(kMainWindow.client_height));

  // The outer size is the client area with the system's fixed frame and title
  // bar around it: 495 wide, and 426 high where the title bar is 20 pixels
  // (Wine's classic metrics give 19, hence 425).
  RECT outer;
  GetWindowRect(window, &outer);
  RECT adjusted = client;
  AdjustWindowRectEx(&adjusted, static_cast<DWORD>(style), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  EXPECT_EQ(outer.right - outer.left, adjusted.right - adjusted.left);
  EXPECT_EQ(outer.bottom - outer.top, adjusted.bottom - adjusted.top);
  if (window_->Dpi() == 96) {
    EXPECT_EQ(outer.right - outer.left, kMainWindow.outer_width);
    EXPECT_EQ(outer.bottom - outer.top, kMainWindow.client_height + GetSystemMetrics(SM_CYCAPTION) +
                                            2 * GetSystemMetrics(SM_CYFIXEDFRAME));
  }

  // Centred on the screen, not on its work area.
  EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  // No request to maximise takes: not the launcher's, not the window menu's,
  // not ShowWindow from elsewhere.
  window_->Show(SW_SHOWMAXIMIZED);
  SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ShowWindow(window, SW_MAXIMIZE);
  PumpMessages();
  EXPECT_FALSE(IsZoomed(window));
  RECT after;
  GetWindowRect(window, &after);
  EXPECT_TRUE(EqualRect(&after, &outer));
}

TEST(WindowPlace, CentredOnTheScreenWhateverItsWorkArea) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  // A task bar along the left and the top.
  RECT smaller{200, 150, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &smaller, 0));
  RECT now;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &now, 0);
  std::unique_ptr<MainWindow> window = MainWindow::Create();
  SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(EqualRect(&now, &smaller)) << "the work area did not change";
  RECT outer;
  GetWindowRect(window->hwnd(), &outer);
  EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

TEST_F(WindowTest, TextsRoundTripByteForByteFromAWorker) {
  // GBK texts with every kind of line end, NULs, stray bytes and a lead byte at the end.
  const std::vector<std::string> texts = {
      "",
      "qvod://1|2|a.rmvb|\r\n",
      Gbk(u8"影音先锋 中文") + "\r\n" + Gbk(u8"第二行"),
      std::string("lone\rCR and lone\nLF, CR CR LF\r\r\n, LF CR\n\r"),
      std::string("NUL\0inside\0", 11),
      "\x80\xFF stray \xA1 \x81",
      "\x81\x20 broken pair, \xFE\xFF",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    SCOPED_TRACE(i);
    // A one-line box holds no line end and, like every window text, no NUL.
    const std::string one_line = text.substr(0, text.find_first_of(std::string("\r\n\0", 3)));
    std::string result_box, doubled, address_box;
    ASSERT_TRUE(RunOnWorker([&] {
      controls_->SetText(Control::kResultBox, text);
      result_box = controls_->Text(Control::kResultBox);
      controls_->AppendResult(text);
      doubled = controls_->Text(Control::kResultBox);
      controls_->SetText(Control::kAddressBox, one_line);
      address_box = controls_->Text(Control::kAddressBox);
    }));
    EXPECT_EQ(result_box, text);
    EXPECT_EQ(doubled, text + text);
    EXPECT_EQ(address_box, one_line);
  }
}

TEST_F(WindowTest, DrainMessageRunsOnlyOperationsThatWorkersHandedOver) {
  int runs = 0;
  const std::function<void()> op = [&] { ++runs; };
  // What another process could send: the message with any content, even the
  // address of a function object.
  for (const LPARAM lparam :
       {reinterpret_cast<LPARAM>(&op), LPARAM{0}, LPARAM{1}, LPARAM{-1}, LPARAM{0x41414141}}) {
    SendMessageW(window_->hwnd(), kDrainCallsMessage, 0, lparam);
    PostMessageW(window_->hwnd(), kDrainCallsMessage, 1, lparam);
  }
  PumpMessages();
  EXPECT_EQ(runs, 0);

  // A worker's operation runs on the window's thread while the worker waits.
  DWORD ran_on = 0;
  bool ran = false;
  ASSERT_TRUE(RunOnWorker([&] {
    ran = window_->RunOnWindowThread([&] {
      ran_on = GetCurrentThreadId();
      ++runs;
    });
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, GetCurrentThreadId());
  EXPECT_EQ(runs, 1);

  // Once the window is gone, nothing runs and the worker is told so.
  DestroyWindow(window_->hwnd());
  PumpMessages();
  ASSERT_TRUE(RunOnWorker([&] { ran = window_->RunOnWindowThread(op); }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(runs, 1);
}

TEST_F(WindowTest, OnlyCrLfBreaksALineInTheResultBox) {
  HWND box = Control(Control::kResultBox);
  const struct {
    const char* text;
    int lines;
  } cases[] = {{"a\r\nb\r\nc", 3}, {"a\nb\rc", 1}, {"a\r\r\nb", 2}, {"a\r\n", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    controls_->SetText(Control::kResultBox, c.text);
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), c.lines);
  }
}

TEST_F(WindowTest, AppendGoesToTheEndCannotBeUndoneAndScrollsDown) {
  HWND box = Control(Control::kResultBox);
  controls_->SetText(Control::kResultBox, "first\r\n");
  // The user types and selects something at the start of the box.
  SendMessageW(box, EM_SETSEL, 0, 0);
  SendMessageW(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"typed "));
  ASSERT_TRUE(SendMessageW(box, EM_CANUNDO, 0, 0));
  SendMessageW(box, EM_SETSEL, 0, 3);

  std::string line = "qvod://x|y|z.rmvb|\r\n";
  ASSERT_TRUE(RunOnWorker([&] {
    for (int i = 0; i < 60; ++i) {
      controls_->AppendResult(line);
    }
  }));
  std::string expected = "typed first\r\n";
  for (int i = 0; i < 60; ++i) {
    expected += line;
  }
  EXPECT_EQ(controls_->Text(Control::kResultBox), expected);
  EXPECT_FALSE(SendMessageW(box, EM_CANUNDO, 0, 0));
  DWORD start = 0, end = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, static_cast<DWORD>(GetWindowTextLengthW(box)));
  EXPECT_EQ(end, start);
  EXPECT_GT(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(WindowTest, CaptionLinkAndBannerFromAWorker) {
  HWND link = Control(Control::kVersionLink);
  HWND banner = Control(Control::kBannerLabel);
  const std::string caption = Gbk(u8"影音链接 1.0");
  const std::string address = "http://www.example.test/version.htm";
  const std::string banner_text = Gbk(u8"ab中c");
  ASSERT_TRUE(RunOnWorker([&] {
    controls_->SetWindowCaption(caption);
    controls_->SetLinkAddress(address);
    RevealBannerText(banner_text);
  }));
  EXPECT_EQ(WindowText(window_->hwnd()), Wide(u8"影音链接 1.0"));
  EXPECT_EQ(HyperlinkAddress(link), L"http://www.example.test/version.htm");
  EXPECT_EQ(controls_->Text(Control::kBannerLabel), banner_text);
  EXPECT_EQ(WindowText(banner), Wide(u8"ab中c"));
  EXPECT_EQ(window_->TextColor(banner), kBlack);
  EXPECT_EQ(HyperlinkNormalColor(link), kBlack);

  // The label has been painted with its text in black.
  UpdateWindow(window_->hwnd());
  HDC dc = GetDC(banner);
  RECT rect;
  GetClientRect(banner, &rect);
  int black = 0;
  for (int y = 0; y < rect.bottom; ++y) {
    for (int x = 0; x < rect.right / 4; ++x) {
      black += GetPixel(dc, x, y) == RGB(0, 0, 0) ? 1 : 0;
    }
  }
  ReleaseDC(banner, dc);
  EXPECT_GT(black, 0);

  // With an empty caption the box shows its address.
  controls_->SetText(Control::kVersionLink, "");
  EXPECT_EQ(HyperlinkShownText(link), L"http://www.example.test/version.htm");
}

TEST_F(WindowTest, LinkHoversOpensItsAddressAndTakesTheAfterClickColour) {
  HWND link = Control(Control::kVersionLink);
  controls_->SetLinkAddress("http://www.example.test/v.htm");
  SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(HyperlinkCurrentColor(link), kLinkHoverColor);
  SendMessageW(link, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(HyperlinkCurrentColor(link), kSilver);
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ASSERT_EQ(services_->OpenedUrls().size(), 1u);
  EXPECT_EQ(services_->OpenedUrls()[0], "http://www.example.test/v.htm");
  EXPECT_EQ(HyperlinkCurrentColor(link), kLinkVisitedColor);
}

HCURSOR PointerOver(HWND control) {
  SendMessageW(control, WM_SETCURSOR, reinterpret_cast<WPARAM>(control),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return GetCursor();
}

TEST_F(WindowTest, BusyPointerLeavesTheLinkItsHandAndTheEditsTheirIBeam) {
  const HCURSOR busy = LoadCursorW(nullptr, IDC_APPSTARTING);
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  const HCURSOR beam = LoadCursorW(nullptr, IDC_IBEAM);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_TRUE(RunOnWorker([&] { controls_->SetBusy(true); }));
  EXPECT_TRUE(window_->Busy());
  EXPECT_EQ(PointerOver(window_->hwnd()), busy);
  EXPECT_EQ(PointerOver(Control(u8"分组框2")), busy);
  EXPECT_EQ(PointerOver(Control(u8"查询1")), busy);
  EXPECT_EQ(PointerOver(Control(Control::kVersionLink)), hand);
  EXPECT_EQ(PointerOver(Control(Control::kAddressBox)), beam);
  EXPECT_EQ(PointerOver(Control(Control::kResultBox)), beam);

  controls_->SetBusy(false);
  EXPECT_EQ(PointerOver(window_->hwnd()), arrow);
  EXPECT_EQ(PointerOver(Control(Control::kVersionLink)), hand);
}

TEST_F(WindowTest, ButtonsInsideGroupBoxesReachTheirHandlers) {
  controls_->SetText(Control::kResultBox, "x.rmvb|x.mp4");
  controls_->SetText(Control::kFindBox, "x");
  controls_->SetText(Control::kReplaceBox, "y");
  SendMessageW(Control(u8"批量改名"), BM_CLICK, 0, 0);
  PumpMessages();
  EXPECT_EQ(controls_->Text(Control::kResultBox), "y.rmvb|y.mp4");
  EXPECT_EQ(controls_->Text(Control::kFindBox), "");

  SendMessageW(Control(u8"批量改名"), BM_CLICK, 0, 0);
  PumpMessages();
  EXPECT_EQ(services_->Messages().size(), 1u) << "the empty find text is refused with a message";

  SendMessageW(Control(u8"按钮2"), BM_CLICK, 0, 0);
  PumpMessages();
  EXPECT_EQ(controls_->Text(Control::kAddressBox), "");
  EXPECT_EQ(controls_->Text(Control::kResultBox), "y.rmvb|y.mp4");
}

TEST(HtmHandlerCommand, CutsBeforeThePlaceholderAndAppendsTheAddress) {
  const struct {
    const wchar_t* command;
    const wchar_t* expected;
  } cases[] = {
      {L"\"C:\\b\\browser.exe\" %1", L"\"C:\\b\\browser.exe\"  http://h/x"},
      {L"\"C:\\b\\browser.exe\" \"%1\"", L"\"C:\\b\\browser.exe\"  http://h/x"},
      {L"\"C:\\b\\browser.exe\" -nohome \"%1\" -extra",
       L"\"C:\\b\\browser.exe\" -nohome  http://h/x"},
      {L"C:\\b\\browser.exe -nohome", L"C:\\b\\browser.exe -nohome http://h/x"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HtmHandlerCommand(c.command, L"http://h/x"), c.expected) << testing::Utf8(c.command);
  }
}

TEST(Win32Services, DesktopDirectoryAndScriptedAnswers) {
  Win32Services services;
  const std::string desktop = services.DesktopDirectory();
  ASSERT_FALSE(desktop.empty());
  EXPECT_EQ(desktop.find('/'), std::string::npos) << desktop;
  const DWORD attributes =
      GetFileAttributesW(Wide(std::u8string(desktop.begin(), desktop.end())).c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);

  services.SetNextAnswer(MessageAnswer::kNo);
  services.SetNextAnswer(MessageAnswer::kYes);
  EXPECT_EQ(services.ShowMessage("a", "", MessageStyle::kYesNo), MessageAnswer::kNo);
  EXPECT_EQ(services.ShowMessage("b", "c", MessageStyle::kYesNo), MessageAnswer::kYes);
  ASSERT_EQ(services.AnsweredMessages().size(), 2u);
  EXPECT_EQ(services.AnsweredMessages()[1].text, "b");
  EXPECT_EQ(services.AnsweredMessages()[1].caption, "c");
}

// A ".htm" file type registered for the test in HKEY_CLASSES_ROOT (in the GUI
// tests' own Wine prefix, where Wine registers none), removed at the end.
class HtmFileType : public ::testing::Test {
 protected:
  void TearDown() override {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L".htm");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"qvodtest.htmfile");
  }
  static void SetDefault(const wchar_t* key, DWORD type, const std::wstring& value) {
    RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, type, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
};

TEST_F(HtmFileType, OpenCommandComesFromTheTypeThatHtmNames) {
  EXPECT_EQ(HtmOpenCommand(), L"") << "no .htm type registered in the test prefix";
  SetDefault(L".htm", REG_SZ, L"qvodtest.htmfile");
  EXPECT_EQ(HtmOpenCommand(), L"") << "a type without an open command";
  SetDefault(L"qvodtest.htmfile\\shell\\open\\command", REG_EXPAND_SZ,
             L"\"%SystemRoot%\\b.exe\" \"%1\"");
  wchar_t root[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH), 0u);
  EXPECT_EQ(HtmOpenCommand(), L"\"" + std::wstring(root) + L"\\b.exe\" \"%1\"");
  EXPECT_EQ(HtmHandlerCommand(HtmOpenCommand(), L"http://h/x"),
            L"\"" + std::wstring(root) + L"\\b.exe\"  http://h/x");
}

// The test program carries the resources that qvodgrab.exe gets from the same
// CMake function: the icon, the manifest and the version in both languages.
TEST(Resources, IconManifestAndVersionInChineseAndEnglish) {
  const HMODULE self = GetModuleHandleW(nullptr);
  EXPECT_NE(LoadIconW(self, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_NE(FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr);

  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));
  const auto value = [&](const wchar_t* block, const wchar_t* name) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
    wchar_t* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) {
      return std::wstring();
    }
    return std::wstring(text, wcsnlen(text, length));
  };
  EXPECT_EQ(value(L"080404b0", L"FileDescription"), Wide(u8"qvodgrab 窗口测试"));
  EXPECT_EQ(value(L"040904b0", L"FileDescription"), L"qvodgrab window test");
  EXPECT_EQ(value(L"080404b0", L"ProductName"), L"qvodgrab");
  EXPECT_EQ(value(L"040904b0", L"FileVersion"), Wide(u8"" QVOD_VERSION));
}

}  // namespace
}  // namespace qvod::win32
