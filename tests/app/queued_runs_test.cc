// Channel runs queued behind a slow run, clicked in the real window offscreen:
// each run leaves the result box as it would have had it run alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>

#include "app/qt/main_window.h"
#include "app/qt/qt_controls.h"
#include "app/startup.h"
#include "core/controls.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "extract/channels.h"
#include "support/test_support.h"

namespace qvod {
namespace {

using testing::LocalHttpServer;

// How long the server holds back the slow pages: long enough that the second
// click always comes while the first run still fetches.
constexpr int kSlowMs = 1000;

// A page with three channel-1 links, and the lines that channel 1 makes of it.
struct LinkPage {
  std::string text;
  std::string lines;
};

LinkPage MakeLinkPage(const std::string& tag) {
  LinkPage page;
  for (int i = 1; i <= 3; ++i) {
    const std::string link =
        "qvod://" + std::to_string(i) + "|" + tag + "|film" + std::to_string(i) + ".rmvb|";
    page.text += "<a href=\"" + link + "\">" + tag + "</a>\r\n";
    page.lines += link + "\r\n";
  }
  return page;
}

class QueuedRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartUp();
    SharedStateRef()->OutputLock = CreateLock();
  }

  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    controls_ = std::make_shared<QtControls>(window_.get());
    SetControls(controls_);
    window_->show();
  }

  void TearDown() override {
    EXPECT_TRUE(WaitForRuns()) << "runs were still going at the end of the test";
    SetControls(nullptr);
    controls_->Detach();
    window_.reset();
  }

  // Clicks a button of the window with the mouse.
  void Click(const char8_t* name) {
    auto* button = window_->findChild<QPushButton*>(QString::fromUtf8(name));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  void SetAddress(const std::string& url) { controls_->SetText(Control::kAddressBox, url); }
  std::string ResultBox() const { return controls_->Text(Control::kResultBox); }

  // Keeps the window's events going until no run is active or queued and
  // every worker has ended (a worker waits for the window's thread to carry
  // out its control operations).
  static bool WaitForRuns() {
    return QTest::qWaitFor([] { return RunTicket::Pending() == 0 && LiveWorkers() == 0; }, 120000);
  }

  // Keeps the window's events going until the server has had a request for path.
  static bool WaitForRequest(const std::string& path) {
    return QTest::qWaitFor(
        [&] {
          const auto requests = LocalHttpServer::Get().Requests();
          return std::any_of(requests.begin(), requests.end(),
                             [&](const auto& request) { return request.path == path; });
        },
        60000);
  }

  std::unique_ptr<MainWindow> window_;
  std::shared_ptr<QtControls> controls_;
};

// Double-clicking 通道1: the second click empties the box at once, and its run,
// queued behind the first, lists the page's links once, not after the first
// run's copy of them.
TEST_F(QueuedRuns, DoubleClickListsEachLinkOnce) {
  LocalHttpServer& server = LocalHttpServer::Get();
  const LinkPage page = MakeLinkPage("twice");
  server.Put("/double-click.asp", page.text, 200, "text/html", kSlowMs);
  SetAddress(server.Url("/double-click.asp"));
  controls_->SetText(Control::kResultBox, "earlier lines\r\n");

  Click(u8"查询1");
  EXPECT_EQ(ResultBox(), "");
  controls_->SetText(Control::kResultBox, "typed while the first run fetched\r\n");
  Click(u8"查询1");
  EXPECT_EQ(ResultBox(), "");
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(ResultBox(), page.lines);
}

// A real double click on 通道1 is two clicks: two runs, one behind the other,
// and the box holds the page's lines once.
TEST_F(QueuedRuns, DoubleClickIsTwoRunsAndListsEachLinkOnce) {
  LocalHttpServer& server = LocalHttpServer::Get();
  server.ClearRequests();
  const LinkPage page = MakeLinkPage("dclick");
  server.Put("/real-double-click.asp", page.text, 200, "text/html", kSlowMs);
  SetAddress(server.Url("/real-double-click.asp"));

  auto* button = window_->findChild<QPushButton*>(QString::fromUtf8(u8"查询1"));
  ASSERT_NE(button, nullptr);
  QSignalSpy clicks(button, &QPushButton::clicked);
  // Through the window, as the window system delivers it: press, release,
  // press (a double click), release.
  QTest::mouseDClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                     button->mapTo(window_.get(), button->rect().center()));
  EXPECT_EQ(clicks.count(), 2);
  ASSERT_TRUE(WaitForRuns());
  const auto requests = server.Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return r.path == "/real-double-click.asp"; }),
            2);
  EXPECT_EQ(ResultBox(), page.lines);
}

// 通道3 on a page that names no play-data script ends with the no-match text;
// a 通道1 run clicked meanwhile on another page lists that page's links alone,
// not glued to the no-match text.
TEST_F(QueuedRuns, ChannelOneAfterChannelThreeFindingNothingListsItsLinksAlone) {
  LocalHttpServer& server = LocalHttpServer::Get();
  server.ClearRequests();
  server.Put("/no-play-data.asp", "<html>no script named here</html>", 200, "text/html", kSlowMs);
  const LinkPage page = MakeLinkPage("after3");
  server.Put("/links.asp", page.text, 200, "text/html", kSlowMs);

  SetAddress(server.Url("/no-play-data.asp"));
  Click(u8"查询3");
  ASSERT_TRUE(WaitForRequest("/no-play-data.asp"));
  SetAddress(server.Url("/links.asp"));
  Click(u8"查询1");
  EXPECT_EQ(ResultBox(), "");
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(ResultBox(), page.lines);
  EXPECT_EQ(ResultBox().find(kNoMatchText), std::string::npos);
}

}  // namespace
}  // namespace qvod
