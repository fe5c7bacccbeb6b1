// The silver look of the Win32 window by its pixels: the frames of the
// controls, the result box's scroll bar as it scrolls, the hover line of a
// button, and a message box of the window's thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/win32/silver_look.h"
#include "app/win32/win32_services.h"
#include "window_fixture.h"
#include "window_helpers.h"

namespace qvod::win32 {
namespace {

using testing::PumpMessages;
using testing::RunOnWorker;
using testing::WindowTest;

// Returns the colour of a point of window, in the coordinates of its whole
// rectangle (frame included).
COLORREF PixelOf(HWND window, int x, int y) {
  HDC dc = GetWindowDC(window);
  const COLORREF pixel = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return pixel;
}

// Returns the scroll bar of window: its rectangle and its thumb's, in the
// coordinates of the window's whole rectangle.
struct ScrollBar {
  RECT bar;
  RECT thumb;
};

ScrollBar ScrollBarOf(HWND window) {
  SCROLLBARINFO info{};
  info.cbSize = sizeof info;
  GetScrollBarInfo(window, OBJID_VSCROLL, &info);
  RECT window_rect;
  GetWindowRect(window, &window_rect);
  RECT bar = info.rcScrollBar;
  OffsetRect(&bar, -window_rect.left, -window_rect.top);
  return {bar, {bar.left, bar.top + info.xyThumbTop, bar.right, bar.top + info.xyThumbBottom}};
}

class SilverLookTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    SwitchOnSilverLook();
    UpdateWindow(window_->hwnd());
    PumpMessages();
  }
};

TEST_F(SilverLookTest, DrawsTheFramesInTheFrameColour) {
  // A point on the left edge of each control's frame, halfway down.
  const struct {
    const char8_t* name;
    bool frame_below_title;
  } cases[] = {{u8"分组框2", true}, {u8"编辑框1", false}, {u8"编辑框2", false}, {u8"查询1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.name));
    HWND control = Control(c.name);
    RECT rect;
    GetWindowRect(control, &rect);
    const COLORREF pixel = PixelOf(control, 0, (rect.bottom - rect.top) / 2);
    EXPECT_EQ(pixel, kSilverFrame) << std::hex << pixel;
  }
}

TEST_F(SilverLookTest, ResultBoxScrollBarKeepsTheLookAsItScrolls) {
  HWND box = Control(qvod::Control::kResultBox);
  const auto expect_framed = [&](const char* what) {
    SCOPED_TRACE(what);
    UpdateWindow(box);
    PumpMessages();
    const ScrollBar bar = ScrollBarOf(box);
    ASSERT_GT(bar.bar.bottom, bar.bar.top);

    // The left edge of the up arrow, halfway down it.
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    EXPECT_EQ(PixelOf(box, bar.bar.left, bar.bar.top + arrow / 2), kSilverFrame);
    if (bar.thumb.bottom > bar.thumb.top) {
      EXPECT_EQ(PixelOf(box, bar.thumb.left, (bar.thumb.top + bar.thumb.bottom) / 2), kSilverFrame);
    }
  };
  expect_framed("empty: no thumb");
  // Lines from a worker, as a channel appends them: the system draws the bar
  // again at each line.
  ASSERT_TRUE(RunOnWorker([&] {
    for (int i = 0; i < 80; ++i) {
      controls_->AppendResult("qvod://" + std::to_string(i) + "|A|a.rmvb|\r\n");
    }
  }));
  const ScrollBar scrolled = ScrollBarOf(box);
  ASSERT_GT(scrolled.thumb.bottom, scrolled.thumb.top) << "no thumb after 80 lines";
  expect_framed("scrolled to the end");
  SendMessageW(box, WM_VSCROLL, SB_TOP, 0);
  expect_framed("scrolled back to the top");
}

TEST_F(SilverLookTest, ButtonsShowTheMouseOverThem) {
  HWND button = Control(u8"查询1");
  RECT rect;
  GetClientRect(button, &rect);
  const int middle = rect.bottom / 2;
  // The inner line, one pixel inside the frame.
  SendMessageW(button, WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  UpdateWindow(button);
  EXPECT_EQ(PixelOf(button, 1, middle), kHoverGlow);
  SendMessageW(button, WM_MOUSELEAVE, 0, 0);
  UpdateWindow(button);
  EXPECT_NE(PixelOf(button, 1, middle), kHoverGlow);
  EXPECT_EQ(PixelOf(button, 0, middle), kSilverFrame);
}

struct BoxSearch {
  HWND box = nullptr;
};

BOOL CALLBACK FindMessageBox(HWND window, LPARAM search) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (IsWindowVisible(window) && std::wstring(name) == L"#32770") {
    reinterpret_cast<BoxSearch*>(search)->box = window;
    return FALSE;
  }
  return TRUE;
}

TEST_F(SilverLookTest, MessageBoxesOfTheThreadTakeTheLook) {
  const DWORD thread = GetCurrentThreadId();
  COLORREF frame = 0;
  bool found = false;
  // A worker watches for the box, reads its button's frame once the box has
  // painted it, and closes the box; meanwhile this thread runs the box's loop.
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    BoxSearch search;
    while (search.box == nullptr && std::chrono::steady_clock::now() < deadline) {
      EnumThreadWindows(thread, FindMessageBox, reinterpret_cast<LPARAM>(&search));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polls; no deadline hangs on it
    }
    if (search.box == nullptr) {
      return;
    }
    found = true;
    HWND button = FindWindowExW(search.box, nullptr, L"Button", nullptr);
    RECT rect{};
    GetClientRect(button, &rect);
    while (std::chrono::steady_clock::now() < deadline) {
      frame = PixelOf(button, 0, rect.bottom / 2);
      if (frame == kSilverFrame) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polls; no deadline hangs on it
    }
    PostMessageW(search.box, WM_COMMAND, IDOK, 0);
  });
  Win32Services().ShowMessage("\xD0\xC5\xCF\xA2", "", MessageStyle::kInformationOk);
  watcher.join();
  ASSERT_TRUE(found) << "no message box appeared";
  EXPECT_EQ(frame, kSilverFrame) << std::hex << frame;
}

}  // namespace
}  // namespace qvod::win32
