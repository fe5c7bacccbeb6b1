// 一键转种 in the real Win32 window under Wine: 1,000 seed files written into
// the desktop's seed folder, and how long the window's message loop is kept
// from running meanwhile. Run on demand, with an X display for Wine:
//
//   xvfb-run -a scripts/wine-run --build-dir build-win32 build-win32/bin/qvod_seed_bench.exe
//
// Prints, for each of five runs, the time from the click until the folder is
// handed to the shell (every file written) and the longest gap between two
// turns of the loop, which wakes at least every 5 ms. Targets: 1,000 files
// within 2 s; no gap over 50 ms.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/win32/main_window.h"
#include "app/win32/win32_controls.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/workers.h"
#include "output/seed_files.h"
#include "platform/codepage.h"
#include "seed_lines.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 1000;
constexpr int kRuns = 5;
constexpr DWORD kTurnMs = 5;
constexpr auto kRunLimit = std::chrono::minutes(2);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void DispatchPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

int main() {
  using namespace qvod;
  testing::TempHome home;
  auto services = std::make_shared<HeadlessServices>(home.desktop());  // answers Yes
  SetServices(services);
  std::unique_ptr<win32::MainWindow> window = win32::MainWindow::Create();
  if (!window) {
    std::fprintf(stderr, "no window: is there an X display for Wine?\n");
    return 1;
  }
  auto controls = std::make_shared<win32::Win32Controls>(window.get());
  SetControls(controls);
  ShowWindow(window->hwnd(), SW_SHOWNOACTIVATE);
  DispatchPending();
  const HWND button = window->ControlWindow(u8"一键转种");
  const std::string folder = home.desktop() + "/" + platform::GbkToUtf8(kSeedFolderName);
  const std::string lines = bench::SeedLines(kFiles);

  std::printf("run  files  time_ms  longest_stall_ms\n");
  double worst_time = 0;
  double worst_stall = 0;
  for (int run = 1; run <= kRuns; ++run) {
    std::filesystem::remove_all(testing::Path(folder));
    controls->SetText(Control::kResultBox, lines);
    const std::size_t opened = services->OpenedFolders().size();
    PostMessageW(button, BM_CLICK, 0, 0);
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    Clock::duration stall{};
    while (services->OpenedFolders().size() == opened && Clock::now() - start < kRunLimit) {
      MsgWaitForMultipleObjectsEx(0, nullptr, kTurnMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      DispatchPending();
      const Clock::time_point now = Clock::now();
      stall = std::max(stall, now - last);
      last = now;
    }
    const Clock::duration time = Clock::now() - start;
    WaitForWorkers();
    const std::size_t files = testing::FolderEntries(folder).size();
    std::printf("%3d  %5zu  %7.0f  %16.0f\n", run, files, Ms(time), Ms(stall));
    if (files != static_cast<std::size_t>(kFiles)) {
      std::fprintf(stderr, "run %d wrote %zu files, not %d\n", run, files, kFiles);
      return 1;
    }
    worst_time = std::max(worst_time, Ms(time));
    worst_stall = std::max(worst_stall, Ms(stall));
  }
  std::printf(
      "worst of %d: %.0f ms for %d files, longest stall %.0f ms"
      " (targets: 2000 ms, 50 ms)\n",
      kRuns, worst_time, kFiles, worst_stall);
  SetControls(nullptr);
  controls->Detach();
  return 0;
}
