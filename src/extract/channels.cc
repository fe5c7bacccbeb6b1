#include "extract/channels.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/controls.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "extract/pattern_matcher.h"
#include "extract/text_helpers.h"
#include "fetch/fetcher.h"
#include "platform/writer.h"

namespace qvod {
namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kChannel1Pattern[] = "qvod%3A\\$(.*?)%7C(.*?)%7C(.*?)%7C";
constexpr char kChannel2Pattern[] = "qvod%3A%2F%2F(.*?)%7C(.*?)%7C(.*?)%7C";
constexpr char kChannel3Pattern[] = "\\$qvod://(.*?)\\$qvod'";

// Tickets taken at the clicks, per channel, waiting for their workers. A worker
// of channel c takes the oldest ticket of channel c; workers of one channel are
// interchangeable, so the runs keep the order of the clicks.
struct PendingTickets {
  std::mutex mutex;
  std::deque<RunTicket> tickets[3];
};

PendingTickets& Pending() {
  static auto* pending = new PendingTickets;  // never destroyed: late workers may use it
  return *pending;
}

// A run's place in the queue, and whether its click emptied the result box.
struct Turn {
  RunTicket ticket;
  bool click_emptied_box = false;
};

// Returns the ticket that the click of channel left, or a new place at the end
// of the queue when the worker was started some other way.
Turn TakeTurn(int channel) {
  PendingTickets& pending = Pending();
  {
    std::lock_guard lock(pending.mutex);
    auto& queue = pending.tickets[channel - 1];
    if (!queue.empty()) {
      RunTicket ticket = std::move(queue.front());
      queue.pop_front();
      return {std::move(ticket), channel != 3};
    }
  }
  return {RunTicket::Enqueue(), false};
}

void Click(int channel, void (*worker)()) {
  const auto controls = GetControls();
  if (controls->Text(Control::kAddressBox).empty()) {
    return;
  }
  if (channel != 3) {
    controls->SetText(Control::kResultBox, "");
  }
  PendingTickets& pending = Pending();
  {
    std::lock_guard lock(pending.mutex);
    pending.tickets[channel - 1].push_back(RunTicket::Enqueue());
  }
  if (!StartWorker(worker)) {
    // No worker: the click has no further effect, and its place is given back.
    std::lock_guard lock(pending.mutex);
    pending.tickets[channel - 1].pop_back();
  }
}

// Holds the window's output lock for one line when the run has one.
class LineLock {
 public:
  explicit LineLock(SharedState* state) {
    if (state != nullptr) {
      guard_.emplace(*state);
    }
  }

 private:
  std::optional<OutputLockGuard> guard_;
};

// Appends one link line per match, each made and appended under the output
// lock, then puts the no-match text when the matcher holds no match.
// make_line(i, line, scratch) writes the line of match i into line, whose
// bytes every line reuses; scratch holds a group's text when it is not the
// page's own bytes (SubMatchPiece).
template <typename MakeLine>
void AppendLinkLines(const ChannelScope& scope, MakeLine make_line) {
  const std::int32_t count = scope.matcher.MatchCount();
  std::string buffer;
  std::string scratch;
  platform::Writer line(buffer);
  for (std::int32_t i = 1; i <= count; ++i) {
    LineLock lock(scope.output_lock_of);
    line.Restart();
    make_line(i, line, scratch);
    scope.controls.AppendResult(line.view());
  }
  if (scope.matcher.MatchCount() == 0) {
    scope.controls.SetText(Control::kResultBox, kNoMatchText);
  }
}

// Channels 1 and 2: fetch, rewrite with the channel's pairs, match, write the
// three fields of each match. The page is shared by the fetcher's
// ResponseText, the page slot and the matcher, and copied only by the
// rewrite, which writes the new page straight from the fetched one. The page
// slot hands the page over to the rewrite: a page that nobody else holds (a
// fetch of its own that nothing keeps) is rewritten in its own buffer.
template <typename Rewrite>
void RunFieldsChannel(const ChannelScope& scope, const char* pattern, Rewrite rewrite) {
  PatternMatcher& matcher = scope.matcher;
  scope.page = scope.fetch_page(scope.controls.Text(Control::kAddressBox));
  scope.page = rewrite(std::move(scope.page));
  matcher.Search(pattern, scope.page);
  AppendLinkLines(scope, [&](std::int32_t i, platform::Writer& line, std::string& scratch) {
    WriteFieldsLine(matcher, i, line, scratch);
  });
}

void RunChannel1In(const ChannelScope& scope) {
  RunFieldsChannel(scope, kChannel1Pattern, [](platform::SharedText&& page) {
    return ReplacePairs(std::move(page), "//", "$", ":", "%3A", "|", "%7C");
  });
}

void RunChannel2In(const ChannelScope& scope) {
  RunFieldsChannel(scope, kChannel2Pattern, [](platform::SharedText&& page) {
    return ReplacePairs(std::move(page), "//", "%2F%2F");
  });
}

// Channel 3: the page names its play-data script; the links are in the script.
void RunChannel3In(const ChannelScope& scope) {
  PatternMatcher& matcher = scope.matcher;
  scope.page = scope.fetch_page(scope.controls.Text(Control::kAddressBox));
  scope.page = platform::SharedText(TextBetween(scope.page.view(), "/playdata/", ".js?"));
  // The box is read again: the user may have edited it during the first fetch.
  const std::string script_address =
      Channel3ScriptAddress(scope.controls.Text(Control::kAddressBox), scope.page.view());
  scope.page = scope.fetch_page(script_address);
  scope.controls.SetText(Control::kResultBox, "");
  scope.page = ReplacePairs(scope.page, "%24", "$", "%3A", ":", "%7C", "|");
  matcher.Search(kChannel3Pattern, scope.page);
  AppendLinkLines(scope, [&](std::int32_t i, platform::Writer& line, std::string&) {
    line.Put("qvod://");
    line.Put(ScriptUnescape(matcher.SubMatchText(i, 1)));
    line.Put(kLineEnd);
  });
}

// Runs channel in the program's own scope: the installed controls, the shared
// state's matcher and page, the fetcher's globals, the window's output lock.
void RunInProgramScope(void (*run)(const ChannelScope&)) {
  const auto state = SharedStateRef();
  if (!state) {
    return;
  }
  const auto controls = GetControls();
  const ChannelScope scope{*controls, *state->Matcher, state->PageText, FetchPage, state.get()};
  run(scope);
}

void RunChannel1Body() { RunInProgramScope(RunChannel1In); }
void RunChannel2Body() { RunInProgramScope(RunChannel2In); }
void RunChannel3Body() { RunInProgramScope(RunChannel3In); }

void RunInTurn(Turn turn, void (*body)()) {
  turn.ticket.WaitForTurn();
  // The runs ahead of this one may have written to the box after the click
  // emptied it, their lines or the no-match text. Emptying it again when the
  // turn comes leaves this run's lines alone in the box, as if it had run alone.
  if (turn.click_emptied_box && turn.ticket.FollowsAnotherRun()) {
    GetControls()->SetText(Control::kResultBox, "");
  }
  AutomationScope automation;
  body();
}

}  // namespace

void OnChannel1Clicked() { Click(1, ExtractChannel1); }
void OnChannel2Clicked() { Click(2, ExtractChannel2); }
void OnChannel3Clicked() { Click(3, ExtractChannel3); }

void ExtractChannel1() { RunInTurn(TakeTurn(1), RunChannel1Body); }
void ExtractChannel2() { RunInTurn(TakeTurn(2), RunChannel2Body); }
void ExtractChannel3() { RunInTurn(TakeTurn(3), RunChannel3Body); }

void WriteFieldsLine(const PatternMatcher& matcher, std::int32_t i, platform::Writer& line,
                     std::string& scratch) {
  // Groups 1, 2 and 3 are read in this order, each straight into the line.
  line.Put("qvod://");
  line.Put(matcher.SubMatchPiece(i, 1, scratch));
  line.Put("|");
  line.Put(matcher.SubMatchPiece(i, 2, scratch));
  line.Put("|");
  line.Put(matcher.SubMatchPiece(i, 3, scratch));
  line.Put("|");
  line.Put(kLineEnd);
}

std::string Channel3ScriptAddress(std::string_view page_address, std::string_view script_name) {
  const std::string host = TextBetween(page_address, "//", "/");
  std::string address = "http://" + host + "/playdata/";
  address += script_name;
  address += ".js?";
  return address;
}

void RunChannelIn(int channel, const ChannelScope& scope) {
  switch (channel) {
    case 1:
      RunChannel1In(scope);
      break;
    case 2:
      RunChannel2In(scope);
      break;
    case 3:
      RunChannel3In(scope);
      break;
    default:
      break;
  }
}

void RunChannel(int channel) {
  switch (channel) {
    case 1:
      RunInTurn({RunTicket::Enqueue(), false}, RunChannel1Body);
      break;
    case 2:
      RunInTurn({RunTicket::Enqueue(), false}, RunChannel2Body);
      break;
    case 3:
      RunInTurn({RunTicket::Enqueue(), false}, RunChannel3Body);
      break;
    default:
      break;
  }
}

}  // namespace qvod
