// The two ways of closing the real window program, each run in a child process
// (this test program started again with --window-program): the exit procedure
// runs exactly once, with the lock deleted only when the window was closed,
// the process ends with code 0, and a worker that keeps using the controls
// meanwhile neither crashes the program nor holds it up.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "app/win32/main_window.h"
#include "app/win32/program.h"
#include "core/controls.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "window_helpers.h"

namespace qvod::win32 {
namespace {

std::wstring g_report_path;

// Stands in for the exit procedure in the child: reports what it finds, then
// releases the shared state as the program's own exit procedure does.
void ReportingExitProcedure() {
  const auto state = SharedStateRef();
  std::string line = "exit";
  line += state != nullptr && state->OutputLock != nullptr ? " lock-held\n" : " lock-deleted\n";
  if (FILE* file = _wfopen(g_report_path.c_str(), L"ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
  ReleaseSharedState();
}

// A worker that uses the controls without pause until the process ends.
void BusyWorker() {
  for (int i = 0;; ++i) {
    GetControls()->AppendResult("qvod://late|worker|line.rmvb|\r\n");
    (void)GetControls()->Text(Control::kAddressBox);
    if (i % 50 == 0) {
      Sleep(1);
    }
  }
}

// The child: the window program, closed the way that mode names once shown.
[[noreturn]] void RunChild(const std::wstring& mode) {
  RunWindowProgram(SW_SHOWNOACTIVATE, [mode](MainWindow& window) {
    RegisterExitProcedure(ReportingExitProcedure);
    StartWorker(BusyWorker);
    if (mode == L"close") {
      PostMessageW(window.hwnd(), WM_CLOSE, 0, 0);
    } else {
      PostMessageW(window.ControlWindow(u8"按钮1"), BM_CLICK, 0, 0);
    }
  });
}

struct ChildOutcome {
  bool ended = false;  // within the time allowed
  DWORD exit_code = 0xFFFFFFFF;
  std::string report;  // one line per run of the exit procedure
};

ChildOutcome RunProgramInChild(const std::wstring& mode) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  wchar_t temp_dir[MAX_PATH];
  GetTempPathW(MAX_PATH, temp_dir);
  wchar_t report[MAX_PATH];
  GetTempFileNameW(temp_dir, L"qvx", 0, report);
  std::wstring command =
      L"\"" + std::wstring(self) + L"\" --window-program=" + mode + L" \"" + report + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ChildOutcome outcome;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    DeleteFileW(report);
    return outcome;
  }
  CloseHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
    outcome.ended = true;
    GetExitCodeProcess(process.hProcess, &outcome.exit_code);
  } else {
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hProcess);
  if (FILE* file = _wfopen(report, L"rb")) {
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      outcome.report.append(buffer, n);
    }
    std::fclose(file);
  }
  DeleteFileW(report);
  return outcome;
}

TEST(ExitPaths, ClosingTheWindowRunsTheExitProcedureOnceAfterTheLockIsDeleted) {
  const ChildOutcome outcome = RunProgramInChild(L"close");
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.exit_code, 0u);
  EXPECT_EQ(outcome.report, "exit lock-deleted\n");
}

TEST(ExitPaths, ForceQuitEndsWithCodeZeroAndRunsTheExitProcedureOnce) {
  const ChildOutcome outcome = RunProgramInChild(L"force-quit");
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.exit_code, 0u);
  EXPECT_EQ(outcome.report, "exit lock-held\n");
}

}  // namespace
}  // namespace qvod::win32

int wmain(int argc, wchar_t** argv) {
  const std::wstring prefix = L"--window-program=";
  if (argc == 3 && std::wstring(argv[1]).starts_with(prefix)) {
    qvod::win32::g_report_path = argv[2];
    qvod::win32::RunChild(std::wstring(argv[1]).substr(prefix.size()));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
