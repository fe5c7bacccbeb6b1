// Times qvodgrab-cli's whole run (fetch over loopback included) against the
// bare fetch of the same page by curl and against the shell pipeline a user
// would write instead, on the same generated pages served by the local HTTP
// server, and checks the outputs against the page's links: the line count of
// each, and the CLI's bytes against the lines that a plain re-scan of the page
// gives. The three commands take turns within each round, so that a change in
// the machine's load falls on all of them; the figures are medians of the
// rounds. Targets: the CLI within 2 x the bare fetch on the 10 MB page, and at
// least 2 x as fast as the pipeline on both pages.
//
// It prints the peak resident memory of the whole CLI process, run as it is
// timed, on the 10 MB page against its floor, its peak on a tiny page
// (target: the peak within the floor + 2.5 x the page), and while it refuses a
// body that never ends and a gzip bomb at the 64 MiB cap (target: under 2 x
// the cap + 32 MiB).
//
// Usage: qvod_cli_bench [PATH-TO-qvodgrab-cli]
//        qvod_cli_bench --peak ERR-FILE PATH-TO-qvodgrab-cli ARG...   (used by itself)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "support/page_generator.h"
#include "support/test_support.h"

namespace qvod::bench {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kRounds = 9;
constexpr int kPeakRounds = 5;

// The pipeline: channel 2's rewrite and pattern with sed and grep, working on bytes.
std::string PipelineCommand(const std::string& url) {
  return "curl -s '" + url +
         "' | LC_ALL=C sed 's#//#%2F%2F#g'"
         " | LC_ALL=C grep -aoiP 'qvod%3A%2F%2F(.*?)%7C(.*?)%7C(.*?)%7C'"
         " | LC_ALL=C sed 's#^[qQ][vV][oO][dD]%3[aA]%2[fF]%2[fF]#qvod://#; s#%7[cC]#|#g; "
         "s#$#\\r#'";
}

std::string CliCommand(const std::string& cli, const std::string& url) {
  return "'" + cli + "' --raw -c 2 '" + url + "'";
}

// The fetch alone, as fast as a program can make it: nothing kept, nothing written.
std::string BareFetchCommand(const std::string& url) {
  return "curl -s -o /dev/null '" + url + "'";
}

struct Timing {
  double wall = 0;  // seconds
  double cpu = 0;   // user + sys seconds of every process of the command
};

double CpuSeconds(const rusage& usage) {
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs command with its stdout into out_file; returns the time it took. The CPU
// time is less disturbed than the wall time by other work on the machine.
Timing TimeCommand(const std::string& command, const std::string& out_file) {
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system((command + " > '" + out_file + "'").c_str());
  const auto end = std::chrono::steady_clock::now();
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  if (status == -1 || !WIFEXITED(status)) {
    std::cerr << "command failed: " << command << "\n";
  }
  return {std::chrono::duration<double>(end - start).count(),
          CpuSeconds(after) - CpuSeconds(before)};
}
bool LiteralAt(const std::u16string& text, std::size_t pos, std::u16string_view lower) {
  if (text.size() - pos < lower.size()) {
    return false;
  }
  for (std::size_t k = 0; k < lower.size(); ++k) {
    char16_t c = text[pos + k];
    if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    }
    if (c != lower[k]) {
      return false;
    }
  }
  return true;
}

// Returns the result box that channel 2 must leave for page (GBK, CR LF), found
// the plain way on its characters: "//" rewritten as "%2F%2F", then the
// leftmost "qvod%3A%2F%2F" (any letter case) from which three fields, each
// closed by "%7C", complete before the line ends; the next match is sought
// from the end of the last.
std::string ExpectedChannel2Box(const std::string& page) {
  const std::u16string wide = platform::GbkToUtf16(page);
  std::u16string text;
  text.reserve(wide.size() + wide.size() / 8);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == u'/' && i + 1 < wide.size() && wide[i + 1] == u'/') {
      text += u"%2F%2F";
      ++i;
    } else {
      text += wide[i];
    }
  }
  constexpr std::u16string_view kStart = u"qvod%3a%2f%2f";
  constexpr std::u16string_view kBar = u"%7c";
  std::u16string lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t start = from;
    std::size_t end = 0;
    std::u16string fields;
    for (; start < text.size(); ++start) {
      if (!LiteralAt(text, start, kStart)) {
        continue;
      }
      fields.clear();
      std::size_t pos = start + kStart.size();
      int found = 0;
      for (; found < 3; ++found) {
        std::size_t at = pos;
        while (at < text.size() && text[at] != u'\n' && !LiteralAt(text, at, kBar)) {
          ++at;
        }
        if (at >= text.size() || text[at] == u'\n') {
          break;
        }
        fields.append(text, pos, at - pos).append(u"|");
        pos = at + kBar.size();
      }
      if (found == 3) {
        end = pos;
        break;
      }
    }
    if (start >= text.size()) {
      break;
    }
    lines += u"qvod://" + fields + u"\r\n";
    from = end;
  }
  return platform::Utf16ToGbk(lines);
}

std::size_t CountLines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One command of a comparison and its timings over the rounds.
struct Contender {
  Contender(std::string command_text, std::string out_path)
      : command(std::move(command_text)), out_file(std::move(out_path)) {}

  std::string command;
  std::string out_file;  // its output of the last round
  std::vector<double> walls;
  std::vector<double> cpus;

  void Run() {
    const Timing timing = TimeCommand(command, out_file);
    walls.push_back(timing.wall);
    cpus.push_back(timing.cpu);
  }
  double Wall() const { return Median(walls); }
  double Cpu() const { return Median(cpus); }
};

void Compare(const char* name, const GeneratedPage& page, const std::string& cli) {
  testing::LocalHttpServer& server = testing::LocalHttpServer::Get();
  const std::string path = std::string("/bench-") + name + ".asp";
  server.Put(path, page.text);
  const std::string url = server.Url(path);
  const std::string dir = std::filesystem::temp_directory_path().string();
  Contender fetch{BareFetchCommand(url), dir + "/qvod-bench-fetch.out"};
  Contender mine{CliCommand(cli, url), dir + "/qvod-bench-cli.out"};
  Contender theirs{PipelineCommand(url), dir + "/qvod-bench-pipe.out"};
  for (int round = 0; round < kRounds; ++round) {
    fetch.Run();
    mine.Run();
    theirs.Run();
  }
  const std::string mine_output = testing::ReadFile(mine.out_file);
  const std::size_t mine_lines = CountLines(mine_output);
  const std::size_t their_lines = CountLines(testing::ReadFile(theirs.out_file));
  const bool exact = mine_output == ExpectedChannel2Box(page.text);
  std::printf("%-14s %5.1f MiB %6zu links | bare fetch %6.3f s (cpu %6.3f s)\n", name,
              static_cast<double>(page.text.size()) / kMiB, page.links2, fetch.Wall(), fetch.Cpu());
  std::printf("%-14s cli %6.3f s (cpu %6.3f s) %6zu lines %s | cli/fetch %.2fx\n", "", mine.Wall(),
              mine.Cpu(), mine_lines,
              mine_lines != page.links2 ? "(WRONG)"
              : exact                   ? "(right, exact)"
                                        : "(right count, WRONG bytes)",
              mine.Wall() / fetch.Wall());
  std::printf("%-14s pipeline %6.3f s (cpu %6.3f s) %6zu lines %s | pipeline/cli %.2fx\n", "",
              theirs.Wall(), theirs.Cpu(), their_lines,
              their_lines == page.links2 ? "(right)" : "(wrong)", theirs.Wall() / mine.Wall());
}

// Runs command (the CLI and its arguments) alone, its output to /dev/null and
// its errors to err_file, and waits for it. Returns its peak resident memory
// in KiB, or -1 when it could not be run. A child starts with the resident
// size of the process it was forked from as its peak (and one started with
// vfork, as posix_spawn does, with that process's peak), so call this only in
// a small process: the --peak helper, which the benchmark starts afresh for
// each run.
long RunCliForPeakKib(std::vector<std::string> command, const std::string& err_file,
                      int& exit_code) {
  const pid_t pid = fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    std::vector<char*> argv;
    for (std::string& arg : command) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) {
    return -1;
  }
  exit_code = WEXITSTATUS(status);
  return usage.ru_maxrss;
}

// The --peak helper: runs the CLI once and prints "<peak KiB> <exit code>".
int PeakHelper(const std::string& err_file, std::vector<std::string> command) {
  int exit_code = -1;
  const long peak_kib = RunCliForPeakKib(std::move(command), err_file, exit_code);
  std::printf("%ld %d\n", peak_kib, exit_code);
  return 0;
}

// Returns the peak of one run of command (the CLI and its arguments),
// measured by a fresh --peak helper so that the size of this process never
// counts; -1 on failure.
long PeakKib(const std::vector<std::string>& command, const std::string& err_file, int& exit_code) {
  std::string line = "'/proc/" + std::to_string(getpid()) + "/exe' --peak '" + err_file + "'";
  for (const std::string& arg : command) {
    line += " '" + arg + "'";
  }
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) {
    return -1;
  }
  long peak_kib = -1;
  if (std::fscanf(pipe, "%ld %d", &peak_kib, &exit_code) != 2) {
    peak_kib = -1;
  }
  pclose(pipe);
  return peak_kib;
}

std::string ErrFile() {
  return std::filesystem::temp_directory_path().string() + "/qvod-bench-cli.err";
}

// Returns the median peak in KiB of kPeakRounds runs of the CLI on url, as
// it is timed (--raw -c 2); -1 when a run failed or did not find links.
long MedianPeakKib(const std::string& cli, const std::string& url) {
  std::vector<double> peaks;
  for (int round = 0; round < kPeakRounds; ++round) {
    int exit_code = -1;
    const long peak_kib = PeakKib({cli, "--raw", "-c", "2", url}, ErrFile(), exit_code);
    if (peak_kib < 0 || exit_code != 0) {
      return -1;
    }
    peaks.push_back(static_cast<double>(peak_kib));
  }
  return static_cast<long>(Median(peaks));
}

// The CLI's peak on page against its floor, its peak on a tiny page.
void PagePeak(const char* name, const GeneratedPage& page, const GeneratedPage& tiny,
              const std::string& cli) {
  constexpr double kTargetFactor = 2.5;
  testing::LocalHttpServer& server = testing::LocalHttpServer::Get();
  const std::string path = std::string("/peak-") + name + ".asp";
  server.Put(path, page.text);
  server.Put("/peak-tiny.asp", tiny.text);
  const long floor_kib = MedianPeakKib(cli, server.Url("/peak-tiny.asp"));
  const long peak_kib = MedianPeakKib(cli, server.Url(path));
  const double page_kib = static_cast<double>(page.text.size()) / 1024;
  const double factor = static_cast<double>(peak_kib - floor_kib) / page_kib;
  std::printf(
      "%-14s peak RSS of the process, median of %d runs: %6.1f MiB; floor (tiny page) %5.1f "
      "MiB; (peak - floor) / page = %.2f (target <= %.1f) %s\n",
      name, kPeakRounds, static_cast<double>(peak_kib) / 1024,
      static_cast<double>(floor_kib) / 1024, factor, kTargetFactor,
      peak_kib < 0 || floor_kib < 0 ? "(FAILED)"
      : factor <= kTargetFactor     ? "(met)"
                                    : "(MISSED)");
}

// The CLI refusing a body at the cap: the worst peak of kPeakRounds runs, and
// whether every run refused it with exit code 1 and the reason "page too large".
void RefusedBody(const char* name, const std::string& path, const std::string& cli) {
  constexpr long kCapMiB = 64;
  constexpr long kTargetMiB = 2 * kCapMiB + 32;
  const std::string url = testing::LocalHttpServer::Get().Url(path);
  long worst_kib = 0;
  bool refused = true;
  for (int round = 0; round < kPeakRounds && worst_kib >= 0; ++round) {
    int exit_code = -1;
    const long peak_kib = PeakKib({cli, url}, ErrFile(), exit_code);
    worst_kib = peak_kib < 0 ? -1 : std::max(worst_kib, peak_kib);
    refused = refused && exit_code == 1 &&
              testing::ReadFile(ErrFile()).find("page too large") != std::string::npos;
  }
  std::printf(
      "%-14s %s | peak RSS of the process, worst of %d runs: %6.1f MiB (target < %ld MiB) %s\n",
      name, refused ? "refused at the cap" : "NOT REFUSED", kPeakRounds,
      static_cast<double>(worst_kib) / 1024, kTargetMiB,
      worst_kib >= 0 && worst_kib < kTargetMiB * 1024 ? "(met)" : "(MISSED)");
}

}  // namespace
}  // namespace qvod::bench

int main(int argc, char** argv) {
  using namespace qvod::bench;
  if (argc >= 4 && std::string_view(argv[1]) == "--peak") {
    return PeakHelper(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  const std::string cli = argc > 1 ? argv[1] : QVOD_CLI_PATH;
  std::printf(
      "medians of %d rounds (wall; user+sys of all processes), fetch over loopback included\n",
      kRounds);
  const GeneratedPage page = MakePage(10 * kMiB);
  const GeneratedPage links = MakePage(20 * kMiB, 20 * kMiB / 100000, LinkForms::kChannel2);
  Compare("10MB-page", page, cli);
  Compare("100000-links", links, cli);
  const GeneratedPage tiny = MakePage(2048, 512, LinkForms::kChannel2);
  PagePeak("10MB-page", page, tiny, cli);
  PagePeak("100000-links", links, tiny, cli);
  RefusedBody("endless-body", "/endless", cli);
  RefusedBody("gzip-bomb", "/gzip-bomb", cli);
  return 0;
}
