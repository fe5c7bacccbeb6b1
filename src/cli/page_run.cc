#include "cli/page_run.h"

#include <utility>

#include "core/controls.h"
#include "core/fetch_failure.h"
#include "extract/channels.h"
#include "extract/pattern_matcher.h"
#include "fetch/fetcher.h"

namespace qvod {
namespace {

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

bool HasLinks(const ResultBlocks& box) {
  return !box.empty() && !(box.size() == 1 && box.front() == kNoMatchText);
}

// The fetches of one page: the page itself once, however many channels read
// it, and channel 3's script, each when the host gate gives a turn. The page
// is kept for the channels after the first only when there are any: a page
// that nothing else holds is rewritten in its own buffer.
class PageFetch {
 public:
  PageFetch(HostGate& gate, std::string page_address, bool keep_page)
      : gate_(gate), page_address_(std::move(page_address)), keep_page_(keep_page) {}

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
    if (url == page_address_ && keep_page_) {
      page_ = fetched;
    }
    return std::move(fetched.text);
  }

  const FetchOutcome& Last() const { return last_; }
  bool Stopped() const { return stopped_; }

 private:
  HostGate& gate_;
  const std::string page_address_;
  const bool keep_page_;
  std::optional<FetchedPage> page_;
  FetchOutcome last_;
  bool stopped_ = false;
};

}  // namespace

std::optional<PageResult> RunPage(const RunInput& input, const PageEntry& entry, HostGate& gate) {
  const Options& options = input.options;
  PageResult result;
  if (entry.saved && input.saved_page_too_large) {
    result.reason = "the saved page is larger than the largest page fetched";
    result.word = "too-large";
    return result;
  }
  HeadlessControls controls;
  PatternMatcher matcher;
  platform::SharedText page;
  const int first = options.channel.value_or(1);
  const int last = options.channel.value_or(3);
  PageFetch fetch(gate, entry.address, first < last);
  if (entry.saved) {
    fetch.UseSaved(*input.saved_page);
  }
  controls.SetText(Control::kAddressBox, entry.address);
  const ChannelScope scope{controls, matcher, page,
                           [&fetch](const std::string& url) { return fetch.Fetch(url); }};

  for (int channel = first; channel <= last; ++channel) {
    if (channel == 3 && entry.saved && entry.address.empty()) {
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

}  // namespace qvod
