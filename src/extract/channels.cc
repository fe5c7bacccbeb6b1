#include "extract/channels.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "core/controls.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "extract/pattern_matcher.h"
#include "extract/text_helpers.h"
#include "fetch/fetcher.h"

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

// Appends one link line per match, each made and appended under OutputLock,
// then puts the no-match text when the matcher holds no match. make_line(i,
// line) makes the line of match i in line, a buffer that every line reuses.
template <typename MakeLine>
void AppendLinkLines(SharedState& state, Controls& controls, MakeLine make_line) {
  const std::int32_t count = state.Matcher->MatchCount();
  std::string line;
  for (std::int32_t i = 1; i <= count; ++i) {
    OutputLockGuard lock(state);
    make_line(i, line);
    controls.AppendResult(line);
  }
  if (state.Matcher->MatchCount() == 0) {
    controls.SetText(Control::kResultBox, kNoMatchText);
  }
}

// Channels 1 and 2: fetch, rewrite with the channel's pairs, match, write the
// three fields of each match. The page is shared by the fetcher's
// ResponseText, PageText and the matcher, and copied only by the rewrite,
// which writes the new page straight from the fetched one.
template <typename Rewrite>
void RunFieldsChannel(const char* pattern, Rewrite rewrite) {
  const auto state = SharedStateRef();
  if (!state) {
    return;
  }
  const auto controls = GetControls();
  state->PageText = FetchPage(controls->Text(Control::kAddressBox));
  state->PageText = rewrite(state->PageText);
  state->Matcher->Search(pattern, state->PageText);
  AppendLinkLines(*state, *controls, [&](std::int32_t i, std::string& line) {
    // Groups 1, 2 and 3 are read in this order, each straight into the line.
    line.assign("qvod://");
    state->Matcher->AppendSubMatchText(i, 1, line);
    line += '|';
    state->Matcher->AppendSubMatchText(i, 2, line);
    line += '|';
    state->Matcher->AppendSubMatchText(i, 3, line);
    line += '|';
    line += kLineEnd;
  });
}

void RunChannel1Body() {
  RunFieldsChannel(kChannel1Pattern, [](const platform::SharedText& page) {
    return ReplacePairs(page, "//", "$", ":", "%3A", "|", "%7C");
  });
}

void RunChannel2Body() {
  RunFieldsChannel(kChannel2Pattern, [](const platform::SharedText& page) {
    return ReplacePairs(page, "//", "%2F%2F");
  });
}

// Channel 3: the page names its play-data script; the links are in the script.
void RunChannel3Body() {
  const auto state = SharedStateRef();
  if (!state) {
    return;
  }
  const auto controls = GetControls();
  state->PageText = FetchPage(controls->Text(Control::kAddressBox));
  state->PageText = platform::SharedText(TextBetween(state->PageText.view(), "/playdata/", ".js?"));
  // The box is read again: the user may have edited it during the first fetch.
  const std::string host = TextBetween(controls->Text(Control::kAddressBox), "//", "/");
  const std::string script_address =
      "http://" + host + "/playdata/" + state->PageText.str() + ".js?";
  state->PageText = FetchPage(script_address);
  controls->SetText(Control::kResultBox, "");
  state->PageText = ReplacePairs(state->PageText, "%24", "$", "%3A", ":", "%7C", "|");
  state->Matcher->Search(kChannel3Pattern, state->PageText);
  AppendLinkLines(*state, *controls, [&](std::int32_t i, std::string& line) {
    line.assign("qvod://");
    line += ScriptUnescape(state->Matcher->SubMatchText(i, 1));
    line += kLineEnd;
  });
}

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
