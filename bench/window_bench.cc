// The real window offscreen under a channel run that lists 10,000 links: how
// long until every line stands in the result box, and how late a 5 ms timer
// on the window's thread ticks meanwhile. Targets: all lines within 0.5 s of
// the click (the fetch over loopback included, and timed alone as well); no
// tick later than 20 ms once the machine's own stalls are taken out of its
// wait (own_tick_late_ms; see StallMeter). worst_tick_late_ms is the raw
// figure, machine_stall_ms the longest stall meanwhile. The same for
// 一键转种 writing 1,000 seed files: every file within 2 s of the click, no
// tick later than 50 ms of the window's own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/main_window.h"
#include "app/qt/qt_controls.h"
#include "app/qt/silver_style.h"
#include "app/startup.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "fetch_page_bench.h"
#include "link_page.h"
#include "output/seed_files.h"
#include "platform/codepage.h"
#include "seed_lines.h"
#include "stall_meter.h"
#include "support/test_support.h"

namespace qvod::bench {
namespace {

constexpr int kLinks = 10000;
constexpr int kSeedFiles = 1000;
constexpr int kTickMs = 5;
constexpr int kRunTimeoutMs = 120000;
constexpr char kPagePath[] = "/window-bench.asp?id=4983";

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Bench {
  MainWindow* window = nullptr;
  std::shared_ptr<QtControls> controls;
  LinkPage page;
  std::string url;
};

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
    }
    return QObject::eventFilter(watched, event);
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// The largest lateness of a tick during a run; the largest less what the
// machine's stalls took of its wait (see StallMeter), which is the window's
// own; and the longest stall meanwhile.
struct Waits {
  double worst_late_ms = 0;
  double own_late_ms = 0;
  double machine_stall_ms = 0;
};

// Runs the window's event loop, calling start once it ticks, until done()
// holds at a tick of a kTickMs timer or the run's time limit has passed.
Waits RunTicking(const std::function<void()>& start, const std::function<bool()>& done) {
  using Clock = StallMeter::Clock;
  struct Late {
    Clock::time_point from;
    Clock::time_point to;
    Clock::duration late;
  };
  const StallMeter stalls;
  std::vector<Late> lates;
  QEventLoop loop;
  Clock::time_point last_tick = Clock::now();
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    const Clock::duration late = now - last_tick - std::chrono::milliseconds(kTickMs);
    if (late > Clock::duration{}) {
      lates.push_back({last_tick, now, late});
    }
    last_tick = now;
    if (done()) {
      loop.quit();
    }
  });
  QTimer::singleShot(kRunTimeoutMs, &loop, &QEventLoop::quit);
  ticker.start(kTickMs);
  start();
  loop.exec();

  Waits waits;
  for (const Late& tick : lates) {
    waits.worst_late_ms = std::max(waits.worst_late_ms, Ms(tick.late));
    waits.own_late_ms =
        std::max(waits.own_late_ms, Ms(stalls.OwnLateness(tick.from, tick.to, tick.late)));
  }
  waits.machine_stall_ms = stalls.WorstMs();
  return waits;
}

Waits Worst(const Waits& a, const Waits& b) {
  return {std::max(a.worst_late_ms, b.worst_late_ms), std::max(a.own_late_ms, b.own_late_ms),
          std::max(a.machine_stall_ms, b.machine_stall_ms)};
}

void SetWaitCounters(benchmark::State& state, const Waits& waits) {
  state.counters["worst_tick_late_ms"] = waits.worst_late_ms;
  state.counters["own_tick_late_ms"] = waits.own_late_ms;
  state.counters["machine_stall_ms"] = waits.machine_stall_ms;
}

// Fetching the page alone, over loopback, on the fetcher's own worker.
void BM_FetchPage(benchmark::State& state) {
  TimeFetchPage(state, TheBench().url, TheBench().page.text.size());
}
BENCHMARK(BM_FetchPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// Clicking 查询1 until all lines stand in 编辑框2 (manual time), with the time
// of the first line and the largest lateness of a 5 ms timer of the window's
// thread as counters.
void BM_Channel1IntoResultBox(benchmark::State& state) {
  Bench& bench = TheBench();
  QPushButton* button = bench.window->findChild<QPushButton*>(QStringLiteral("查询1"));
  QTextDocument* document = bench.window->ResultBox()->document();
  PaintCounter painted;
  bench.window->ResultBox()->viewport()->installEventFilter(&painted);
  Waits worst;
  double first_line_ms = 0;
  double append_ms = 0;
  bool right = true;
  for (auto _ : state) {
    bench.controls->SetText(Control::kResultBox, "");
    QElapsedTimer clock;
    qint64 first_line_ns = -1;
    qint64 all_lines_ns = -1;
    const QMetaObject::Connection counting =
        QObject::connect(document, &QTextDocument::blockCountChanged, [&](int blocks) {
          if (first_line_ns < 0 && blocks > 1) {
            first_line_ns = clock.nsecsElapsed();
          }
          if (all_lines_ns < 0 && blocks == kLinks + 1) {
            all_lines_ns = clock.nsecsElapsed();
          }
        });
    clock.start();
    const Waits waits = RunTicking([&] { button->click(); },
                                   [&] { return all_lines_ns >= 0 && RunTicket::Pending() == 0; });
    QObject::disconnect(counting);

    if (all_lines_ns < 0) {
      state.SkipWithError("the lines did not all arrive");
      break;
    }
    state.SetIterationTime(static_cast<double>(all_lines_ns) / 1e9);
    worst = Worst(worst, waits);
    first_line_ms += static_cast<double>(first_line_ns) / 1e6;
    append_ms += static_cast<double>(all_lines_ns - first_line_ns) / 1e6;
    right = right && bench.controls->Text(Control::kResultBox) == bench.page.lines;
  }
  if (!right) {
    state.SkipWithError("the result box does not hold the page's lines");
  }
  const double runs =
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["first_line_ms"] = first_line_ms / runs;
  state.counters["appending_ms"] = append_ms / runs;
  SetWaitCounters(state, worst);
  state.counters["lines"] = kLinks;
  state.counters["box_paints"] = painted.paints / runs;
  state.SetLabel("targets: all lines <= 500 ms, own tick lateness <= 20 ms");
}
BENCHMARK(BM_Channel1IntoResultBox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Clicking 一键转种 over a result box of kSeedFiles link lines until every
// seed file is written and the folder handed to the shell (manual time), with
// the largest lateness of a 5 ms timer of the window's thread as a counter.
void BM_WriteSeedFilesFromTheWindow(benchmark::State& state) {
  Bench& bench = TheBench();
  testing::TempHome home;
  auto services = std::make_shared<HeadlessServices>(home.desktop());  // answers Yes
  SetServices(services);
  QPushButton* button = bench.window->findChild<QPushButton*>(QStringLiteral("一键转种"));
  const std::string folder = home.desktop() + "/" + platform::GbkToUtf8(kSeedFolderName);
  const std::string lines = SeedLines(kSeedFiles);
  Waits worst;
  std::size_t files = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(testing::Path(folder));
    bench.controls->SetText(Control::kResultBox, lines);
    const std::size_t opened = services->OpenedFolders().size();
    QElapsedTimer clock;
    qint64 done_ns = -1;
    clock.start();
    const Waits waits = RunTicking(
        // Clicked from the loop, as the user's click comes.
        [&] { QTimer::singleShot(0, button, &QPushButton::click); },
        [&] {
          if (services->OpenedFolders().size() == opened) {
            return false;
          }
          done_ns = clock.nsecsElapsed();
          return true;
        });
    // A worker's last control operations wait for the window's thread.
    while (LiveWorkers() > 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, kTickMs);
    }
    if (done_ns < 0) {
      state.SkipWithError("the folder was never opened");
      break;
    }
    state.SetIterationTime(static_cast<double>(done_ns) / 1e9);
    worst = Worst(worst, waits);
    files = testing::FolderEntries(folder).size();
  }
  if (files != static_cast<std::size_t>(kSeedFiles)) {
    state.SkipWithError("not every seed file was written");
  }
  SetServices(nullptr);
  state.counters["files"] = static_cast<double>(files);
  SetWaitCounters(state, worst);
  state.SetLabel("targets: 1000 files <= 2000 ms, own tick lateness <= 50 ms");
}
BENCHMARK(BM_WriteSeedFilesFromTheWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace qvod::bench

int main(int argc, char** argv) {
  using namespace qvod;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);

  StartUp();
  MainWindow window;
  auto controls = std::make_shared<QtControls>(&window);
  SetControls(controls);
  SharedStateRef()->OutputLock = CreateLock();
  SwitchOnSilverLook();
  window.show();

  bench::Bench& bench = bench::TheBench();
  bench.window = &window;
  bench.controls = controls;
  bench.page = bench::MakeLinkPage(bench::kLinks);
  testing::LocalHttpServer& server = testing::LocalHttpServer::Get();
  server.Put(bench::kPagePath, bench.page.text);
  bench.url = server.Url(bench::kPagePath);
  controls->SetText(Control::kAddressBox, bench.url);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SetControls(nullptr);
  return 0;
}
