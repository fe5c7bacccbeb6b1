/*
 * Runs one qvodgrab-cli command. It parses the options, then gathers pages from URLs, address
 * files and a saved page, runs them on a worker pool sharing one HostGate, and writes each result
 * in input order. Afterwards the kept addresses go to the save file and the seed folder. A
 * StopSignal can stop the pool and the gate. The result is kStoppedStatus after a stop, 2 for
 * unreadable input, 1 after any failed page or refused line, and otherwise 0 or the status
 * ParseOptions gave.
 */
#include "cli/cli.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "cli/address_input.h"
#include "cli/cli_options.h"
#include "cli/page_output.h"
#include "cli/page_pool.h"
#include "cli/page_run.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "fetch/xml_http.h"
#include "output/address_list.h"
#include "output/file_io.h"
#include "output/seed_files.h"
#include "platform/codepage.h"

namespace qvod {
namespace {

// Brings up the core once per process: components, shared state, headless
// controls and services, and the output lock that the window would create.
void EnsureStarted() {
  // call_once means repeated RunCli calls in one process start the core once; later runs reuse its
  // controls, services and lock.
  static std::once_flag once;
  std::call_once(once, [] {
    StartUp();
    SetControls(std::make_shared<HeadlessControls>());
    SetServices(std::make_shared<HeadlessServices>());
    if (auto state = SharedStateRef()) {
      state->OutputLock = CreateLock();
    }
  });
}

// Reads the file, or standard input for "-", up to limit + 1 bytes.
std::optional<std::string> ReadSource(const std::string& file, std::istream* in,
                                      std::size_t limit) {
  if (file != "-") {
    return ReadFileUpTo(file, limit);
  }
  // Standard input asked for without a stream counts as unreadable, which the caller reports.
  if (in == nullptr) {
    return std::nullopt;
  }
  return ReadUpTo(*in, limit);
}

std::string SourceName(const std::string& file) { return file == "-" ? "standard input" : file; }

}  // namespace

void StopSignal::Stop() {
  // The callback is copied under the lock and run after the lock is released, so wake may call
  // Stopped or OnStop without deadlocking on the mutex.
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake = wake_;
  }
  if (wake) {
    wake();
  }
}

bool StopSignal::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

// A callback registered after Stop has run is called at once, so an early stop is not lost; an
// empty function unregisters.
void StopSignal::OnStop(std::function<void()> wake) {
  bool stopped = false;
  {
    std::lock_guard lock(mutex_);
    wake_ = wake;
    stopped = stopped_;
  }
  if (stopped && wake) {
    wake();
  }
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCli(args, CliStreams{out, err});
}

int RunCli(const std::vector<std::string>& args, const CliStreams& streams) {
  std::ostream& out = streams.out;
  std::ostream& err = streams.err;
  auto input = std::make_shared<RunInput>();
  Options& options = input->options;
  const int parsed = ParseOptions(args, options, out, err);
  // -1 ends the run with status 0 and no pages; any other non-zero status is returned as is.
  if (parsed == -1) {
    return 0;
  }
  if (parsed != 0) {
    return parsed;
  }
  const bool many = options.urls.size() > 1 || !options.input_files.empty();
  // Interrupts are caught only when the caller gave no StopSignal and more than one page is
  // possible; a single URL runs with the caller's stop, which may be null.
  StopSignal* const stop = streams.stop != nullptr || !many || !streams.catch_interrupts
                               ? streams.stop
                               : streams.catch_interrupts();
  EnsureStarted();
  SetProxyChoice(options.proxy);
  const std::size_t largest_page = GetHttpLimits().max_body;

  int status = 0;
  for (const std::string& url : options.urls) {
    // The first field is the label shown to the user, the second the GBK address, and the flag is
    // true only for the saved page.
    input->pages.push_back({url, platform::Utf8ToGbk(url), false});
  }
  for (const std::string& file : options.input_files) {
    const std::optional<std::string> text = ReadSource(file, streams.in, largest_page);
    // An unreadable file ends the run with status 2 before any page runs, even when URLs were
    // given.
    if (!text) {
      err << "qvodgrab-cli: cannot read " << SourceName(file) << "\n";
      return 2;
    }
    AddressList list = ReadAddressList(*text);
    for (ListedAddress& listed : list.addresses) {
      std::string gbk = platform::Utf8ToGbk(listed.address);
      input->pages.push_back({std::move(listed.address), std::move(gbk), false});
    }
    for (const ListedAddress& refused : list.refused) {
      err << "qvodgrab-cli: " << SourceName(file) << ":" << refused.line
          << ": not an http or https address: " << refused.address << "\n";
      // Refused lines make the status 1, but the file's valid lines still run.
      status = 1;
    }
  }
  if (options.page_file) {
    std::optional<std::string> bytes = ReadSource(*options.page_file, streams.in, largest_page);
    if (!bytes) {
      err << "qvodgrab-cli: cannot read " << SourceName(*options.page_file) << "\n";
      return 2;
    }
    // An oversized page is flagged, not refused.
    input->saved_page_too_large = bytes->size() > largest_page;
    // The page is cut before its first NUL, as a fetched page is.
    if (const std::size_t nul = bytes->find('\0'); nul != std::string::npos) {
      bytes->resize(nul);
    }
    input->saved_page = platform::SharedText(std::move(*bytes));
    // The label is the base address when one is given, else the file name; the page's GBK address
    // comes from base and is empty without one.
    const std::string label = options.base.empty() ? *options.page_file : options.base;
    input->pages.push_back({label, platform::Utf8ToGbk(options.base), true});
  }
  const std::size_t total = input->pages.size();

  auto gate = std::make_shared<HostGate>(options.per_host, options.wait);
  const auto pool = OrderedPool<PageResult>::Start(
      total, options.jobs,
      [input, gate](std::size_t i) { return RunPage(*input, input->pages[i], *gate); });
  if (stop != nullptr) {
    // The callback holds pool and gate by shared pointer, keeping both alive while it is
    // registered.
    stop->OnStop([pool, gate] {
      pool->Stop();
      gate->Stop();
    });
  }

  PageWriter writer(options, out);
  Progress progress(err, streams.err_is_terminal && many, total);
  const std::function<void()> tick = [&] { progress.Show(pool->Complete()); };
  bool ended_early = false;
  for (std::size_t i = 0; i < total; ++i) {
    // Results are taken strictly by index, so page 3 is written only after pages 0 to 2, even when
    // it finished first.
    std::optional<PageResult> result = pool->Take(i, std::chrono::milliseconds(250),
                                                  streams.err_is_terminal && many ? tick : nullptr);
    // No result means the pool was stopped or could not start a worker; Stopped tells the two
    // apart after the loop.
    if (!result) {
      ended_early = true;
      break;
    }
    const PageEntry& entry = input->pages[i];
    std::size_t links = 0;
    // A zero channel marks a failed page; the progress line is cleared first so the message does
    // not run into it.
    if (result->channel != 0) {
      links = writer.WriteLinks(entry, *result);
    } else {
      status = 1;
      writer.WriteFailure(entry, *result);
      if (!options.quiet) {
        progress.Clear();
        err << "qvodgrab-cli: " << entry.label << ": " << result->reason << "\n";
      }
    }
    progress.PageDone(links, *result);
    progress.Show(pool->Complete());
  }
  if (stop != nullptr) {
    // Unregistering drops the callback's references to pool and gate, and a later Stop calls
    // nothing.
    stop->OnStop({});
  }
  progress.Clear();
  const bool stopped = stop != nullptr && stop->Stopped();
  if (ended_early && !stopped) {
    err << "qvodgrab-cli: no worker thread could be started\n";
    status = 1;
  }

  const std::string& kept = writer.Kept();
  // When no address was kept, no save file is written.
  if (!options.save_file.empty() && !kept.empty()) {
    if (!SaveAddressListTo(options.save_file, kept)) {
      err << "qvodgrab-cli: could not write " << options.save_file << "\n";
      status = 1;
    }
  }
  if (!options.seeds_dir.empty() && !kept.empty()) {
    const SeedReport report = WriteSeedFilesTo(options.seeds_dir, kept);
    // A seed name skipped more than once is reported once, converted from GBK to UTF-8.
    std::set<std::string> reported;
    for (const std::string& name : report.skipped) {
      if (reported.insert(name).second) {
        err << "qvodgrab-cli: skipped seed file '" << platform::GbkToUtf8(name) << "'\n";
      }
    }
    if (report.names == 0) {
      err << "qvodgrab-cli: no seed file names found\n";
    }
  }
  if (many && !options.quiet) {
    err << "qvodgrab-cli: " << progress.Summary(stopped) << "\n";
  }
  // A stop outranks every other status, failures included.
  return stopped ? kStoppedStatus : status;
}

}  // namespace qvod
