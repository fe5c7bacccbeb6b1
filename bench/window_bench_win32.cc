// The real Win32 window under a channel run that lists 1,000 links: how long
// until every line stands in the result box, and how late the window's
// thread answers meanwhile. Run on demand, with an X display for Wine:
//
//   xvfb-run -a scripts/wine-run --build-dir build-win32-bench
//       build-win32-bench/bin/qvod_window_bench.exe   (one line)
//
// The window's thread runs a message loop as the program's does, and a probe
// thread posts to it every 5 ms (see Probe). Targets: all lines within 1 s of
// the click (the fetch over loopback included, and timed alone as well); no
// probe waiting more than 100 ms. A second run clicks 保存地址 every 100 ms
// meanwhile, as a user saving the list while it grows (a run now takes less
// than half a second, so a click every half second would hardly come). The
// same for 一键转种 writing 1,000 seed files: every file within 2 s of the
// click, no probe waiting more than 50 ms.
//
// The targets hold for own_answer_ms: each wait less what the machine's own
// stalls took of it (see StallMeter). worst_answer_ms is the raw figure,
// machine_stall_ms the longest stall meanwhile.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/win32/main_window.h"
#include "app/win32/win32_controls.h"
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

using Clock = std::chrono::steady_clock;

constexpr int kLinks = 1000;
constexpr int kSeedFiles = 1000;
constexpr UINT kTickMs = 5;
constexpr auto kRunLimit = std::chrono::minutes(2);
constexpr auto kSaveEvery = std::chrono::milliseconds(100);
constexpr char kPagePath[] = "/window-bench-win32.asp?id=4983";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Bench {
  win32::MainWindow* window = nullptr;
  std::shared_ptr<win32::Win32Controls> controls;
  std::shared_ptr<HeadlessServices> services;
  testing::TempHome* home = nullptr;
  LinkPage page;
  std::string url;
  int wide_length = 0;  // the result box's length in UTF-16 units once every line is in
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// How soon the window's thread takes a message posted to it: a probe thread
// posts one every kTickMs (the next once the last has been taken), and the
// loop notes how long it waited. Posted messages are taken in order, and a
// click or a key is let go first at the end of every slice of calls, so a
// probe that is taken in time means that the user is answered in time too.
constexpr UINT kProbeMessage = WM_APP + 50;

struct Probe {
  std::atomic<bool> stop{false};
  std::atomic<bool> outstanding{false};
  std::atomic<std::int64_t> posted_ns{0};
};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

Clock::time_point FromNs(std::int64_t ns) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// One turn of the program's message loop: everything that waits.
void DispatchPending(HWND window) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (IsDialogMessageW(window, &message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The longest wait of a probe during a run; the longest less what the
// machine's stalls took of it (see StallMeter), which is the window's own;
// and the longest stall meanwhile.
struct Waits {
  double worst_answer_ms = 0;
  double own_answer_ms = 0;
  double machine_stall_ms = 0;
};

Waits Worst(const Waits& a, const Waits& b) {
  return {std::max(a.worst_answer_ms, b.worst_answer_ms),
          std::max(a.own_answer_ms, b.own_answer_ms),
          std::max(a.machine_stall_ms, b.machine_stall_ms)};
}

void SetWaitCounters(benchmark::State& state, const Waits& waits) {
  state.counters["worst_answer_ms"] = waits.worst_answer_ms;
  state.counters["own_answer_ms"] = waits.own_answer_ms;
  state.counters["machine_stall_ms"] = waits.machine_stall_ms;
}

// Runs the window's message loop as the program does, calling start first,
// until done() holds after a message or kRunLimit has passed; a probe thread
// posts to the window's thread meanwhile.
Waits RunProbed(HWND window, const std::function<void()>& start,
                const std::function<bool()>& done) {
  struct Answer {
    Clock::time_point posted;
    Clock::time_point taken;
  };
  const StallMeter stalls;
  std::vector<Answer> answers;
  answers.reserve(std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit).count() /
                  kTickMs);
  auto probe = std::make_shared<Probe>();
  const DWORD thread = GetCurrentThreadId();
  StartWorkerOn([probe, thread] {
    while (!probe->stop) {
      if (!probe->outstanding.exchange(true)) {
        probe->posted_ns = NowNs();
        PostThreadMessageW(thread, kProbeMessage, 0, 0);
      }
      Sleep(kTickMs);
    }
  });
  const Clock::time_point begin = Clock::now();
  start();
  // One message at a time, as the program's GetMessageW loop takes them.
  while (Clock::now() - begin < kRunLimit) {
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.hwnd == nullptr && message.message == kProbeMessage) {
        answers.push_back({FromNs(probe->posted_ns), Clock::now()});
        probe->outstanding = false;
      } else if (!IsDialogMessageW(window, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    } else {
      MsgWaitForMultipleObjectsEx(0, nullptr, kTickMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (done()) {
      break;
    }
  }
  probe->stop = true;
  Waits waits;
  for (const Answer& answer : answers) {
    const Clock::duration wait = answer.taken - answer.posted;
    waits.worst_answer_ms = std::max(waits.worst_answer_ms, Ms(wait));
    waits.own_answer_ms =
        std::max(waits.own_answer_ms, Ms(stalls.OwnLateness(answer.posted, answer.taken, wait)));
  }
  waits.machine_stall_ms = stalls.WorstMs();
  return waits;
}

// Runs the window's loop until every worker has ended: a worker's last
// control operations (the busy pointer) wait for the window's thread.
void SettleWorkers(HWND window) {
  while (LiveWorkers() > 0) {
    MsgWaitForMultipleObjectsEx(0, nullptr, kTickMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    DispatchPending(window);
  }
}

struct RunFigures {
  double first_line_ms = -1;
  double all_lines_ms = -1;
  Waits waits;
  int saves = 0;
};

// Clicks 查询1 and runs the window's loop until the run has put every line
// in the result box; with save, clicks 保存地址 every kSaveEvery meanwhile.
RunFigures RunChannel1(Bench& bench, bool save) {
  const HWND window = bench.window->hwnd();
  const HWND box = bench.window->ControlWindow(Control::kResultBox);
  const HWND button = bench.window->ControlWindow(u8"查询1");
  const HWND save_button = bench.window->ControlWindow(u8"保存地址");
  bench.controls->SetText(Control::kResultBox, "");
  DispatchPending(window);

  RunFigures figures;
  const Clock::time_point start = Clock::now();
  Clock::time_point next_save = start + kSaveEvery;
  figures.waits = RunProbed(
      window, [&] { PostMessageW(button, BM_CLICK, 0, 0); },
      [&] {
        const int length = GetWindowTextLengthW(box);
        const Clock::time_point now = Clock::now();
        if (figures.first_line_ms < 0 && length > 0) {
          figures.first_line_ms = Ms(now - start);
        }
        if (length == bench.wide_length && RunTicket::Pending() == 0) {
          figures.all_lines_ms = Ms(now - start);
          return true;
        }
        if (save && now >= next_save) {
          PostMessageW(save_button, BM_CLICK, 0, 0);
          ++figures.saves;
          next_save = now + kSaveEvery;
        }
        return false;
      });
  return figures;
}

// Fetching the page alone, over loopback, on the fetcher's own worker.
void BM_FetchPage(benchmark::State& state) {
  TimeFetchPage(state, TheBench().url, TheBench().page.text.size());
}
BENCHMARK(BM_FetchPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// Clicking 查询1 until all lines stand in the result box (manual time), with
// the time of the first line and the longest wait of a probe as counters;
// state.range(0) clicks 保存地址 every kSaveEvery meanwhile.
void BM_Channel1IntoResultBox(benchmark::State& state) {
  Bench& bench = TheBench();
  const bool save = state.range(0) != 0;
  Waits worst;
  double first_line_ms = 0;
  double saves = 0;
  bool right = true;
  for (auto _ : state) {
    const RunFigures figures = RunChannel1(bench, save);
    if (figures.all_lines_ms < 0) {
      state.SkipWithError("the lines did not all arrive");
      break;
    }
    state.SetIterationTime(figures.all_lines_ms / 1e3);
    worst = Worst(worst, figures.waits);
    first_line_ms += figures.first_line_ms;
    saves += figures.saves;
    right = right && bench.controls->Text(Control::kResultBox) == bench.page.lines;
    SettleWorkers(bench.window->hwnd());
  }
  if (!right) {
    state.SkipWithError("the result box does not hold the page's lines");
  }
  const double runs =
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["first_line_ms"] = first_line_ms / runs;
  SetWaitCounters(state, worst);
  state.counters["lines"] = kLinks;
  state.counters["saves"] = saves / runs;
  state.SetLabel("targets: all lines <= 1000 ms, own answer <= 100 ms");
}
BENCHMARK(BM_Channel1IntoResultBox)
    ->ArgName("saving")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Clicking 一键转种 over a result box of kSeedFiles link lines until every
// seed file is written and the folder handed to the shell (manual time),
// with the longest wait of a probe as a counter.
void BM_WriteSeedFilesFromTheWindow(benchmark::State& state) {
  Bench& bench = TheBench();
  const HWND window = bench.window->hwnd();
  const HWND button = bench.window->ControlWindow(u8"一键转种");
  const std::string folder = bench.home->desktop() + "/" + platform::GbkToUtf8(kSeedFolderName);
  const std::string lines = SeedLines(kSeedFiles);
  Waits worst;
  std::size_t files = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(testing::Path(folder));
    bench.controls->SetText(Control::kResultBox, lines);
    DispatchPending(window);
    const std::size_t opened = bench.services->OpenedFolders().size();
    const Clock::time_point start = Clock::now();
    Clock::time_point done_at{};
    const Waits waits = RunProbed(
        window, [&] { PostMessageW(button, BM_CLICK, 0, 0); },
        [&] {
          if (bench.services->OpenedFolders().size() == opened) {
            return false;
          }
          done_at = Clock::now();
          return true;
        });
    SettleWorkers(window);
    if (done_at == Clock::time_point{}) {
      state.SkipWithError("the folder was never opened");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(done_at - start).count());
    worst = Worst(worst, waits);
    files = testing::FolderEntries(folder).size();
  }
  if (files != static_cast<std::size_t>(kSeedFiles)) {
    state.SkipWithError("not every seed file was written");
  }
  state.counters["files"] = static_cast<double>(files);
  SetWaitCounters(state, worst);
  state.SetLabel("targets: 1000 files <= 2000 ms, own answer <= 50 ms");
}
BENCHMARK(BM_WriteSeedFilesFromTheWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace qvod::bench

int main(int argc, char** argv) {
  using namespace qvod;
  benchmark::Initialize(&argc, argv);
  testing::TempHome home;

  StartUp();
  bench::Bench& bench = bench::TheBench();
  bench.home = &home;
  bench.services = std::make_shared<HeadlessServices>(home.desktop());  // answers Yes
  SetServices(bench.services);
  std::unique_ptr<win32::MainWindow> window = win32::MainWindow::Create();
  if (!window) {
    std::fprintf(stderr, "no window: is there an X display for Wine?\n");
    return 1;
  }
  bench.window = window.get();
  bench.controls = std::make_shared<win32::Win32Controls>(window.get());
  SetControls(bench.controls);
  SharedStateRef()->OutputLock = CreateLock();
  ShowWindow(window->hwnd(), SW_SHOWNOACTIVATE);
  bench::DispatchPending(window->hwnd());

  bench.page = bench::MakeLinkPage(bench::kLinks);
  bench.wide_length = static_cast<int>(MultiByteToWideChar(
      936, 0, bench.page.lines.data(), static_cast<int>(bench.page.lines.size()), nullptr, 0));
  testing::LocalHttpServer& server = testing::LocalHttpServer::Get();
  server.Put(bench::kPagePath, bench.page.text);
  bench.url = server.Url(bench::kPagePath);
  bench.controls->SetText(Control::kAddressBox, bench.url);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SetControls(nullptr);
  bench.controls->Detach();
  SetServices(nullptr);
  return 0;
}
