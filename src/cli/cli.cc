#include "cli/cli.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "cli/address_input.h"
#include "cli/cli_console.h"
#include "cli/json_lines.h"
#include "cli/page_pool.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "extract/channels.h"
#include "extract/pattern_matcher.h"
#include "fetch/fetcher.h"
#include "fetch/xml_http.h"
#include "output/address_list.h"
#include "output/file_io.h"
#include "output/seed_files.h"
#include "platform/codepage.h"

namespace qvod {
namespace {

enum class Format { kText, kRaw, kJsonl };

constexpr int kMaxJobs = 32;

struct Options {
  std::optional<int> channel;  // empty: auto
  Format format = Format::kText;
  std::string save_file;
  std::string seeds_dir;
  ProxyChoice proxy;  // the system's unless --proxy or --no-proxy says otherwise
  std::vector<std::string> urls;
  std::vector<std::string> input_files;  // -i; "-" is standard input
  int jobs = 4;
  int per_host = 2;
  std::chrono::milliseconds wait{0};
  bool unique = false;
  bool quiet = false;
  std::optional<std::string> page_file;  // --page; "-" is standard input
  std::string base;                      // --base
};

// One page of the run: where it comes from and how the output names it.
struct PageSpec {
  std::string label;    // the address as given (UTF-8), or the saved page's file
  std::string address;  // the address box's text (GBK)
  bool saved = false;   // the bytes are the saved page's, not fetched
};

// What the workers share with the run: the pages and the saved page's bytes.
// Held by every job, so a worker still in a page after a stop never reads
// released memory.
struct RunInput {
  Options options;
  std::vector<PageSpec> pages;
  std::optional<platform::SharedText> saved_page;  // --page, cut before its first NUL
  bool saved_page_too_large = false;
};

// Brings up the core once per process: components, shared state, headless
// controls and services, and the output lock that the window would create.
void EnsureStarted() {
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

// Returns gbk in UTF-8 with its CR LF line ends made LF. A block of the result
// box converts on its own as it would within the whole box: it begins a line.
std::string Utf8Lines(std::string_view gbk) {
  std::string utf8 = platform::GbkToUtf8(gbk);
  // CR LF becomes LF in place.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
      continue;
    }
    utf8[kept++] = utf8[i];
  }
  utf8.resize(kept);
  return utf8;
}

std::string FailureReason(int channel, const FetchOutcome& outcome) {
  const std::string form = "no links of channel " + std::to_string(channel) + "'s form";
  // The reason, then the transfer's own words in parentheses when it has some.
  const auto with_detail = [&](const char* reason) {
    return reason + (outcome.message.empty() ? std::string() : " (" + outcome.message + ")");
  };
  switch (outcome.failure) {
    case FetchFailure::kNone:
      if (outcome.http_status >= 400) {
        return form + " (HTTP status " + std::to_string(outcome.http_status) + ")";
      }
      return form;
    case FetchFailure::kNoComponent:
      return "no HTTP component available";
    case FetchFailure::kRefused:
      return with_detail("fetch failed: connection refused");
    case FetchFailure::kTimedOut:
      return with_detail("fetch failed: timed out");
    case FetchFailure::kTooLarge:
      return "fetch failed: page too large";
    case FetchFailure::kBadUrl:
      return with_detail("fetch failed: bad address");
    case FetchFailure::kProxyRefused:
      return with_detail("fetch failed: the proxy refused the connection");
    case FetchFailure::kProxyTimedOut:
      return with_detail("fetch failed: the proxy timed out");
    case FetchFailure::kCertificate:
      return "fetch failed: " + outcome.message;
    case FetchFailure::kOther:
      break;
  }
  return "fetch failed" + (outcome.message.empty() ? std::string() : ": " + outcome.message);
}

// The stable word for why a page gave no link, for --format jsonl and the summary.
const char* FailureWord(const FetchOutcome& outcome) {
  switch (outcome.failure) {
    case FetchFailure::kNone:
      return outcome.http_status >= 400 ? "http-status" : "no-links";
    case FetchFailure::kRefused:
    case FetchFailure::kProxyRefused:
      return "refused";
    case FetchFailure::kTimedOut:
    case FetchFailure::kProxyTimedOut:
      return "timed-out";
    case FetchFailure::kTooLarge:
      return "too-large";
    case FetchFailure::kBadUrl:
      return "bad-address";
    case FetchFailure::kCertificate:
      return "certificate";
    case FetchFailure::kNoComponent:
    case FetchFailure::kOther:
      break;
  }
  return "fetch-failed";
}

// The result box of one run, in the blocks the headless controls kept it in.
using ResultBlocks = std::vector<std::string>;

bool HasLinks(const ResultBlocks& box) {
  return !box.empty() && !(box.size() == 1 && box.front() == kNoMatchText);
}

// What one page gave: its result box when it gave links, else why not.
struct PageResult {
  ResultBlocks box;
  int channel = 0;  // the channel whose links box holds; 0 when none
  std::string reason;
  const char* word = "no-links";
};

// The fetches of one page: the page itself once, however many channels read
// it, and channel 3's script, each when the host gate gives a turn.
class PageFetch {
 public:
  PageFetch(HostGate& gate, std::string page_address)
      : gate_(gate), page_address_(std::move(page_address)) {}

  // The saved page stands for the fetch of the page's own address.
  void UseSaved(const platform::SharedText& bytes) { page_ = FetchedPage{bytes, {}}; }

  platform::SharedText Fetch(const std::string& url) {
    if (url == page_address_ && page_) {
      last_ = page_->outcome;
      return page_->text;
    }
    const std::string host = HostOf(url);
    if (!gate_.Enter(host)) {
      stopped_ = true;
      last_ = {FetchFailure::kOther, 0, "stopped"};
      return {};
    }
    FetchedPage fetched = FetchPageAlone(url);
    gate_.Leave(host);
    last_ = fetched.outcome;
    if (url == page_address_) {
      page_ = fetched;
    }
    return std::move(fetched.text);
  }

  const FetchOutcome& Last() const { return last_; }
  bool Stopped() const { return stopped_; }

 private:
  HostGate& gate_;
  const std::string page_address_;
  std::optional<FetchedPage> page_;
  FetchOutcome last_;
  bool stopped_ = false;
};

// Runs the page's channel, or channels 1, 2 and 3 in turn for auto, on a
// worker of the pool, with controls, a matcher and fetches of its own. Gives
// nothing when stopped before it was complete.
std::optional<PageResult> RunPage(const RunInput& input, const PageSpec& spec, HostGate& gate) {
  const Options& options = input.options;
  PageResult result;
  if (spec.saved && input.saved_page_too_large) {
    result.reason = "the saved page is larger than the largest page fetched";
    result.word = "too-large";
    return result;
  }
  HeadlessControls controls;
  PatternMatcher matcher;
  platform::SharedText page;
  PageFetch fetch(gate, spec.address);
  if (spec.saved) {
    fetch.UseSaved(*input.saved_page);
  }
  controls.SetText(Control::kAddressBox, spec.address);
  const ChannelScope scope{controls, matcher, page,
                           [&fetch](const std::string& url) { return fetch.Fetch(url); }};

  const int first = options.channel.value_or(1);
  const int last = options.channel.value_or(3);
  for (int channel = first; channel <= last; ++channel) {
    if (channel == 3 && spec.saved && spec.address.empty()) {
      const std::string needs = "channel 3 needs --base URL to fetch the page's script";
      result.reason = first == 3 ? needs : "no links of channel 1's or 2's form (" + needs + ")";
      result.word = "no-links";
      return result;
    }
    controls.SetText(Control::kResultBox, "");
    RunChannelIn(channel, scope);
    ResultBlocks box = controls.TakeResultBlocks();
    if (fetch.Stopped()) {
      return std::nullopt;
    }
    if (HasLinks(box)) {
      result.box = std::move(box);
      result.channel = channel;
      return result;
    }
    result.reason = FailureReason(channel, fetch.Last());
    result.word = FailureWord(fetch.Last());
    // A fetch that failed fails the same way on every channel.
    if (fetch.Last().failure != FetchFailure::kNone) {
      break;
    }
  }
  if (!options.channel && result.reason.rfind("no links", 0) == 0) {
    result.reason = "no links of any channel's form";
    result.word = "no-links";
  }
  return result;
}

// Calls each(line, index) for every line of box (its CR LF included), with
// index 1 for the first line.
template <typename Each>
void ForEachLine(const ResultBlocks& box, Each each) {
  int index = 0;
  for (const std::string& block : box) {
    std::string_view rest = block;
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      const std::size_t length = end == std::string_view::npos ? rest.size() : end + 2;
      each(rest.substr(0, length), ++index);
      rest.remove_prefix(length);
    }
  }
}

std::size_t CountLines(const ResultBlocks& box) {
  std::size_t lines = 0;
  ForEachLine(box, [&](std::string_view, int) { ++lines; });
  return lines;
}

// Writes the pages' results to the output in their turn, and keeps what
// --save and --seeds write at the end: exactly what was written.
class PageWriter {
 public:
  PageWriter(const Options& options, std::ostream& out) : options_(options), out_(out) {}

  // Writes a page that gave links; returns the number of links written.
  std::size_t WriteLinks(const PageSpec& spec, PageResult& result) {
    if (options_.format == Format::kRaw) {
      // A console shows the GBK bytes as text; anything else gets them as they are.
      if (auto* console = dynamic_cast<ConsoleText*>(out_.rdbuf())) {
        console->SetGbk(true);
      }
    }
    std::size_t written = 0;
    if (!options_.unique && options_.format != Format::kJsonl) {
      // The common case goes block by block: a few large writes.
      written = CountLines(result.box);
      for (const std::string& block : result.box) {
        Write(block);
        Keep(block);
      }
    } else {
      std::string kept;    // the page's lines that are written, GBK
      std::string buffer;  // output not yet written
      ForEachLine(result.box, [&](std::string_view line, int index) {
        if (options_.unique && !FirstTime(line)) {
          return;
        }
        ++written;
        kept.append(line);
        if (options_.format == Format::kJsonl) {
          AppendLinkJson(buffer, spec.label, result.channel, index, line);
          if (buffer.size() >= kBlock) {
            out_.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
          }
        }
      });
      if (options_.format == Format::kJsonl) {
        out_.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      } else {
        Write(kept);
      }
      Keep(kept);
    }
    out_.flush();
    return written;
  }

  // Writes what a page that gave no link writes to the output: nothing but
  // its JSON object with --format jsonl.
  void WriteFailure(const PageSpec& spec, const PageResult& result) {
    if (options_.format == Format::kJsonl) {
      std::string json;
      AppendErrorJson(json, spec.label, result.word, result.reason);
      out_.write(json.data(), static_cast<std::streamsize>(json.size()));
      out_.flush();
    }
  }

  // Every line written so far, as the result box would hold it.
  const std::string& Kept() const { return kept_; }

 private:
  static constexpr std::size_t kBlock = 1 << 20;

  void Write(std::string_view gbk) {
    if (options_.format == Format::kRaw) {
      out_.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
    } else {
      const std::string lines = Utf8Lines(gbk);
      out_.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    }
  }

  void Keep(std::string_view gbk) {
    if (!options_.save_file.empty() || !options_.seeds_dir.empty()) {
      kept_.append(gbk);
    }
  }

  // Returns true the first time a link's size, hash and name are seen; a line
  // of no link form is its own key.
  bool FirstTime(std::string_view line) {
    std::string key;
    if (const std::optional<LinkFields> fields = SplitLinkLine(line)) {
      key.append(fields->size).append(1, '\0').append(fields->hash).append(1, '\0');
      key.append(fields->name);
    } else {
      key.assign(line);
    }
    return seen_.insert(std::move(key)).second;
  }

  const Options& options_;
  std::ostream& out_;
  std::unordered_set<std::string> seen_;
  std::string kept_;
};

// The line on a terminal's standard error that shows how far the run is, and
// the figures of the summary at the end.
class Progress {
 public:
  Progress(std::ostream& err, bool shown, std::size_t total)
      : err_(err), shown_(shown), total_(total), started_(std::chrono::steady_clock::now()) {}

  void PageDone(std::size_t links, const PageResult& result) {
    ++done_;
    links_ += links;
    if (result.channel == 0) {
      ++failures_by_word_[result.word];
    }
  }

  // Shows the line again with complete pages, taken or not; at most ten
  // times a second, however fast pages come.
  void Show(std::size_t complete) {
    const auto now = std::chrono::steady_clock::now();
    if (!shown_ || now - last_shown_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_shown_ = now;
    const double seconds = Seconds();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f",
                  seconds > 0 ? static_cast<double>(complete) / seconds : 0.0);
    std::string line = std::to_string(complete) + "/" + std::to_string(total_) + " pages, " +
                       std::to_string(links_) + " links, " + std::to_string(Failures()) +
                       " failed, " + rate + " pages/s";
    // Blanks cover the rest of a longer line shown before.
    const std::size_t length = line.size();
    if (length < shown_length_) {
      line.append(shown_length_ - length, ' ');
    }
    shown_length_ = length;
    err_ << '\r' << line << std::flush;
  }

  // Takes the line away before other text goes to standard error.
  void Clear() {
    if (shown_ && shown_length_ > 0) {
      err_ << '\r' << std::string(shown_length_, ' ') << '\r' << std::flush;
      shown_length_ = 0;
    }
  }

  // "N pages, N links, N without links (word N, ...), S s" and how a stop ended it.
  std::string Summary(bool stopped) const {
    std::string text = stopped ? std::to_string(done_) + " of " + std::to_string(total_) + " pages"
                               : std::to_string(total_) + " pages";
    text +=
        ", " + std::to_string(links_) + " links, " + std::to_string(Failures()) + " without links";
    if (!failures_by_word_.empty()) {
      text += " (";
      for (auto it = failures_by_word_.begin(); it != failures_by_word_.end(); ++it) {
        text += (it == failures_by_word_.begin() ? "" : ", ") + it->first + " " +
                std::to_string(it->second);
      }
      text += ")";
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, ", %.1f s", Seconds());
    text += seconds;
    if (stopped) {
      text += ", stopped";
    }
    return text;
  }

 private:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }
  std::size_t Failures() const {
    std::size_t failures = 0;
    for (const auto& [word, count] : failures_by_word_) {
      failures += count;
    }
    return failures;
  }

  std::ostream& err_;
  const bool shown_;
  const std::size_t total_;
  const std::chrono::steady_clock::time_point started_;
  std::size_t done_ = 0;
  std::size_t links_ = 0;
  std::map<std::string, std::size_t> failures_by_word_;
  std::size_t shown_length_ = 0;
  std::chrono::steady_clock::time_point last_shown_{};
};

// Returns true when proxy is an address that --proxy takes: HOST:PORT, with
// "http://" before it or not; no blanks or control characters.
bool IsProxyAddress(std::string_view proxy) {
  if (proxy.substr(0, 7) == "http://") {
    proxy.remove_prefix(7);
  }
  return !proxy.empty() && proxy.find("://") == std::string_view::npos &&
         std::all_of(proxy.begin(), proxy.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7F; });
}

// Reads a whole count from text into value when it lies in [low, high].
bool ParseCount(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  value = std::stoi(text);
  return value >= low && value <= high;
}

// Reads a number of seconds, fractions allowed, from 0 to an hour.
bool ParseSeconds(const std::string& text, std::chrono::milliseconds& value) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
      std::count(text.begin(), text.end(), '.') > 1 || text == ".") {
    return false;
  }
  const double seconds = std::strtod(text.c_str(), nullptr);
  if (seconds > 3600) {
    return false;
  }
  value = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
  return true;
}

// Returns 0 on success, 2 with a message on err for a usage error, or -1 for
// --help/--version (already answered).
int Parse(const std::vector<std::string>& args, Options& options, std::ostream& out,
          std::ostream& err) {
  bool proxy_given = false;
  bool no_proxy_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A long option may carry its value after "=": --jobs=8.
    std::optional<std::string> attached;
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
        attached = arg.substr(equals + 1);
        arg.resize(equals);
      }
    }
    auto value = [&](std::string& into) {
      if (attached) {
        into = *attached;
        attached.reset();
        return true;
      }
      if (i + 1 >= args.size()) {
        err << "qvodgrab-cli: " << arg << " needs a value\n";
        return false;
      }
      into = args[++i];
      return true;
    };
    auto count = [&](int low, int high, int& into) {
      std::string text;
      if (!value(text)) {
        return false;
      }
      if (!ParseCount(text, low, high, into)) {
        err << "qvodgrab-cli: " << arg << " takes a number from " << low << " to " << high
            << ", not '" << text << "'\n";
        return false;
      }
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      out << CliUsage();
      return -1;
    }
    if (arg == "--version") {
      out << "qvodgrab-cli " << QVOD_VERSION << "\n";
      return -1;
    }
    bool ok = true;
    if (arg == "--raw") {
      options.format = Format::kRaw;
    } else if (arg == "--format") {
      std::string format;
      ok = value(format);
      if (ok && format == "text") {
        options.format = Format::kText;
      } else if (ok && format == "raw") {
        options.format = Format::kRaw;
      } else if (ok && format == "jsonl") {
        options.format = Format::kJsonl;
      } else if (ok) {
        err << "qvodgrab-cli: unknown format '" << format << "' (text, raw or jsonl)\n";
        ok = false;
      }
    } else if (arg == "-c" || arg == "--channel") {
      std::string channel;
      ok = value(channel);
      if (ok && (channel == "1" || channel == "2" || channel == "3")) {
        options.channel = channel[0] - '0';
      } else if (ok && channel == "auto") {
        options.channel.reset();
      } else if (ok) {
        err << "qvodgrab-cli: unknown channel '" << channel << "' (1, 2, 3 or auto)\n";
        ok = false;
      }
    } else if (arg == "-o" || arg == "--save") {
      ok = value(options.save_file);
    } else if (arg == "--seeds") {
      ok = value(options.seeds_dir);
    } else if (arg == "-i" || arg == "--input") {
      std::string file;
      ok = value(file);
      if (ok) {
        options.input_files.push_back(file);
      }
    } else if (arg == "-j" || arg == "--jobs") {
      ok = count(1, kMaxJobs, options.jobs);
    } else if (arg == "--per-host") {
      ok = count(1, kMaxJobs, options.per_host);
    } else if (arg == "--wait") {
      std::string seconds;
      ok = value(seconds);
      if (ok && !ParseSeconds(seconds, options.wait)) {
        err << "qvodgrab-cli: --wait takes seconds from 0 to 3600, not '" << seconds << "'\n";
        ok = false;
      }
    } else if (arg == "--unique") {
      options.unique = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--page") {
      std::string file;
      ok = value(file);
      if (ok) {
        options.page_file = file;
      }
    } else if (arg == "--base") {
      ok = value(options.base);
      if (ok && !IsWebAddress(options.base)) {
        err << "qvodgrab-cli: --base takes an http or https address, not '" << options.base
            << "'\n";
        ok = false;
      }
    } else if (arg == "--proxy") {
      std::string proxy;
      ok = value(proxy);
      if (ok && !IsProxyAddress(proxy)) {
        err << "qvodgrab-cli: --proxy takes http://HOST:PORT, not '" << proxy << "'\n";
        ok = false;
      } else if (ok) {
        options.proxy = {ProxyChoice::Kind::kProxy, proxy};
        proxy_given = true;
      }
    } else if (arg == "--no-proxy") {
      options.proxy = {ProxyChoice::Kind::kNone, {}};
      no_proxy_given = true;
    } else if (arg == "--") {
      options.urls.insert(options.urls.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      err << "qvodgrab-cli: unknown option '" << arg << "'\n";
      return 2;
    } else {
      options.urls.push_back(arg);
    }
    if (!ok) {
      return 2;
    }
    if (attached) {
      err << "qvodgrab-cli: " << arg << " takes no value\n";
      return 2;
    }
  }
  if (options.page_file) {
    if (!options.urls.empty() || !options.input_files.empty()) {
      err << "qvodgrab-cli: --page takes no address and no -i list\n";
      return 2;
    }
  } else if (!options.base.empty()) {
    err << "qvodgrab-cli: --base goes with --page\n";
    return 2;
  } else if (options.urls.empty() && options.input_files.empty()) {
    err << "qvodgrab-cli: no address given (try --help)\n";
    return 2;
  }
  const auto from_stdin = std::count(options.input_files.begin(), options.input_files.end(), "-") +
                          (options.page_file == "-" ? 1 : 0);
  if (from_stdin > 1) {
    err << "qvodgrab-cli: standard input can be read once only\n";
    return 2;
  }
  if (proxy_given && no_proxy_given) {
    err << "qvodgrab-cli: --proxy and --no-proxy exclude each other\n";
    return 2;
  }
  return 0;
}

// Reads the file, or standard input for "-", up to limit + 1 bytes.
std::optional<std::string> ReadSource(const std::string& file, std::istream* in,
                                      std::size_t limit) {
  if (file != "-") {
    return ReadFileUpTo(file, limit);
  }
  if (in == nullptr) {
    return std::nullopt;
  }
  std::string bytes;
  char block[65536];
  while (bytes.size() <= limit && in->read(block, sizeof block).gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in->gcount()));
  }
  if (in->bad()) {
    return std::nullopt;
  }
  if (bytes.size() > limit + 1) {
    bytes.resize(limit + 1);
  }
  return bytes;
}

std::string SourceName(const std::string& file) { return file == "-" ? "standard input" : file; }

}  // namespace

void StopSignal::Stop() {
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

std::string CliUsage() {
  return "Usage: qvodgrab-cli [OPTION]... URL...\n"
         "       qvodgrab-cli [OPTION]... -i FILE\n"
         "       qvodgrab-cli [OPTION]... --page FILE [--base URL]\n"
         "Fetch each movie page URL and print the qvod:// links it carries, one per line.\n"
         "\n"
         "  -c, --channel N   extraction channel: 1, 2, 3 or auto (default: auto,\n"
         "                    tries 1, 2, 3 in turn and keeps the first that finds links)\n"
         "                      1  links written qvod://a|b|c| (colon and bars may be %-encoded)\n"
         "                      2  links written qvod%3A%2F%2Fa%7Cb%7Cc%7C\n"
         "                      3  links held in the page's /playdata/ script\n"
         "      --format F    text: UTF-8 lines ending in LF (the default);\n"
         "                    raw: the result box's exact bytes (GBK, CR LF);\n"
         "                    jsonl: one JSON object per link, and one per page\n"
         "                    without links (with \"error\" and \"message\")\n"
         "      --raw         the same as --format raw\n"
         "  -o, --save FILE   also save the links as the address list file FILE\n"
         "      --seeds DIR   also write one .qsed seed file per link into DIR\n"
         "      --unique      print a link only the first time its size, hash and\n"
         "                    name are seen, across all pages\n"
         "\n"
         "Many pages:\n"
         "  -i, --input FILE  read addresses from FILE, one a line (- for standard\n"
         "                    input); blank lines and lines starting with # are skipped\n"
         "  -j, --jobs N      fetch N pages at once (default 4, at most 32); the output\n"
         "                    keeps the order of the addresses whatever finishes first\n"
         "      --per-host N  at most N requests at once to one host (default 2)\n"
         "      --wait SECS   start two requests to one host at least SECS apart\n"
         "  -q, --quiet       no reason per page without links, no summary\n"
         "\n"
         "A saved page:\n"
         "      --page FILE   run the channels on a page saved in FILE (- for standard\n"
         "                    input) instead of fetching one\n"
         "      --base URL    the address the page came from; channel 3 needs it to\n"
         "                    fetch the page's script\n"
         "\n"
         "      --proxy URL   fetch through the proxy URL (http://HOST:PORT), for every\n"
         "                    address, instead of the proxy the system's settings name\n"
         "      --no-proxy    fetch straight from the servers, whatever the settings say\n"
         "  -h, --help        show this help and exit\n"
         "      --version     show the version and exit\n"
         "\n"
         "Exit status: 0 when every page gave links, 1 when one gave none (the reason\n"
         "is printed on standard error) or a line of -i was no address, 2 on a usage\n"
         "error, 130 when stopped by Ctrl+C (the pages complete by then are printed).\n";
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCli(args, CliStreams{out, err});
}

int RunCli(const std::vector<std::string>& args, const CliStreams& streams) {
  std::ostream& out = streams.out;
  std::ostream& err = streams.err;
  auto input = std::make_shared<RunInput>();
  Options& options = input->options;
  const int parsed = Parse(args, options, out, err);
  if (parsed == -1) {
    return 0;
  }
  if (parsed != 0) {
    return parsed;
  }
  const bool many = options.urls.size() > 1 || !options.input_files.empty();
  StopSignal* const stop = streams.stop != nullptr || !many || !streams.catch_interrupts
                               ? streams.stop
                               : streams.catch_interrupts();
  EnsureStarted();
  SetProxyChoice(options.proxy);
  const std::size_t largest_page = GetHttpLimits().max_body;

  int status = 0;
  for (const std::string& url : options.urls) {
    input->pages.push_back({url, platform::Utf8ToGbk(url), false});
  }
  for (const std::string& file : options.input_files) {
    const std::optional<std::string> text = ReadSource(file, streams.in, largest_page);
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
      status = 1;
    }
  }
  if (options.page_file) {
    std::optional<std::string> bytes = ReadSource(*options.page_file, streams.in, largest_page);
    if (!bytes) {
      err << "qvodgrab-cli: cannot read " << SourceName(*options.page_file) << "\n";
      return 2;
    }
    input->saved_page_too_large = bytes->size() > largest_page;
    // The page is cut before its first NUL, as a fetched page is.
    if (const std::size_t nul = bytes->find('\0'); nul != std::string::npos) {
      bytes->resize(nul);
    }
    input->saved_page = platform::SharedText(std::move(*bytes));
    const std::string label = options.base.empty() ? *options.page_file : options.base;
    input->pages.push_back({label, platform::Utf8ToGbk(options.base), true});
  }
  const std::size_t total = input->pages.size();

  auto gate = std::make_shared<HostGate>(options.per_host, options.wait);
  const auto pool = OrderedPool<PageResult>::Start(
      total, options.jobs,
      [input, gate](std::size_t i) { return RunPage(*input, input->pages[i], *gate); });
  if (stop != nullptr) {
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
    std::optional<PageResult> result = pool->Take(i, std::chrono::milliseconds(250),
                                                  streams.err_is_terminal && many ? tick : nullptr);
    if (!result) {
      ended_early = true;
      break;
    }
    const PageSpec& spec = input->pages[i];
    std::size_t links = 0;
    if (result->channel != 0) {
      links = writer.WriteLinks(spec, *result);
    } else {
      status = 1;
      writer.WriteFailure(spec, *result);
      if (!options.quiet) {
        progress.Clear();
        err << "qvodgrab-cli: " << spec.label << ": " << result->reason << "\n";
      }
    }
    progress.PageDone(links, *result);
    progress.Show(pool->Complete());
  }
  if (stop != nullptr) {
    stop->OnStop({});
  }
  progress.Clear();
  const bool stopped = stop != nullptr && stop->Stopped();
  if (ended_early && !stopped) {
    err << "qvodgrab-cli: no worker thread could be started\n";
    status = 1;
  }

  const std::string& kept = writer.Kept();
  if (!options.save_file.empty() && !kept.empty()) {
    if (!SaveAddressListTo(options.save_file, kept)) {
      err << "qvodgrab-cli: could not write " << options.save_file << "\n";
      status = 1;
    }
  }
  if (!options.seeds_dir.empty() && !kept.empty()) {
    const SeedReport report = WriteSeedFilesTo(options.seeds_dir, kept);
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
  return stopped ? kStoppedStatus : status;
}

}  // namespace qvod
