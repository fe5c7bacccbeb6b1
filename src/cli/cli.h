// qvodgrab-cli: runs the extraction channels headless for scripts and tests,
// on one page or on a list of many, fetched a few at a time.
#pragma once

#include <functional>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace qvod {

// Stops a run of many pages: the console's Ctrl+C sets it. No page starts
// after it; what was complete is written out whole. Thread-safe; Stop may be
// called from any thread (not from within a signal handler).
class StopSignal {
 public:
  void Stop();
  bool Stopped() const;
  // Sets what Stop calls, on the stopping thread; empty for nothing. Called
  // at once when the signal was stopped already.
  void OnStop(std::function<void()> wake);

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::function<void()> wake_;
};

// What a run reads and writes besides its arguments.
struct CliStreams {
  std::ostream& out;             // the link lines
  std::ostream& err;             // reasons, the summary, the progress line
  std::istream* in = nullptr;    // standard input, for "-i -" and "--page -"; null: none
  bool err_is_terminal = false;  // shows the progress line
  StopSignal* stop = nullptr;    // Ctrl+C; null: none, or what catch_interrupts gives
  // Sets up Ctrl+C for a run of many pages, before the run starts its first
  // thread, and returns its signal (null when it cannot). A run of one page
  // leaves Ctrl+C as it is: it ends the program at once, with nothing to
  // keep. Empty: Ctrl+C is left as it is.
  std::function<StopSignal*()> catch_interrupts = {};
};

// Runs the command line args (without the program name). Writes the link
// lines to out and diagnostics to err. Returns 0 when every page gave links,
// 1 when one gave none (the reason on err), 2 on a usage error, 130 when
// stopped.
int RunCli(const std::vector<std::string>& args, const CliStreams& streams);
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The exit status of a run that was stopped by Ctrl+C.
inline constexpr int kStoppedStatus = 130;

// Returns the --help text.
std::string CliUsage();

}  // namespace qvod
