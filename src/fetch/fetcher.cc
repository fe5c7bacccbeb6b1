#include "fetch/fetcher.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "core/workers.h"
#include "fetch/xml_http.h"
#include "platform/gbk_text.h"

namespace qvod {

namespace {

constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// The hand-over between one FetchUrl call and its worker. The worker works
// from its own copy of the request, so a worker that outlives its call never
// reads a later call's request.
struct FetchCall {
  // Held for the worker's whole run, so that it never touches released state.
  std::shared_ptr<SharedState> state;
  std::uint64_t number = 0;
  std::string url;
  std::string method;
  std::string body;

  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;       // the worker has ended and left its result here
  bool abandoned = false;  // the caller stopped waiting; the worker hands over itself
  bool has_text = false;   // false when no request object could be made
  std::string text;
  FetchOutcome outcome;
};

// Guards the HttpRequester slot, which a late worker and the next call's worker
// may reach at the same time. Never destroyed (nor is ExchangeMutex): a worker
// left behind by a time limit may still use it while the process ends.
std::mutex& RequesterMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Held for one whole exchange (open .. responseBody) on the shared request
// object, so that the calls of two workers never interleave. A worker lets go
// of it before it takes FetchMutex, which the next call holds while it waits.
std::mutex& ExchangeMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

FetchFailure FailureFromNumber(double number) {
  if (number >= static_cast<int>(FetchFailure::kNone) &&
      number <= static_cast<int>(kLastFetchFailure)) {
    return static_cast<FetchFailure>(static_cast<int>(number));
  }
  return FetchFailure::kOther;
}

// What one exchange gave: the body cut before its first NUL, and why.
struct ExchangeResult {
  std::string text;
  FetchOutcome outcome;
};

// Runs the exchange of one GET or POST on requester, which no other thread
// uses meanwhile.
ExchangeResult Exchange(const automation::ObjectSlot& requester, const std::string& url,
                        const std::string& method, const std::string& body) {
  if (platform::FoldedEqual(method, "POST")) {
    requester.Call("open", {"POST", url, false});
    requester.Call("setRequestHeader", {"Content-Type", "application/x-www-form-urlencoded"});
    requester.Call("setRequestHeader", {"Content-Length", std::to_string(body.size())});
  } else {
    requester.Call("open", {"GET", url, false});
    requester.Call("setRequestHeader", {"Content-Type", "text/XML"});
  }
  requester.Call("setRequestHeader", {"Accept-Language", "zh-cn"});
  requester.Call("send", {body});

  // The body is taken over rather than copied, as a text that the object has
  // already cut before its first NUL, when the object offers that.
  ExchangeResult result;
  automation::Variant taken;
  if (requester.Get()->Invoke("takeResponseText", automation::CallKind::kMethod, {}, taken)) {
    if (auto* text = std::get_if<std::string>(&taken.value())) {
      result.text = std::move(*text);
    }
  } else {
    result.text = requester.GetBytes("responseBody");
    if (const std::size_t nul = result.text.find('\0'); nul != std::string::npos) {
      result.text.resize(nul);
    }
  }
  result.outcome.failure = FailureFromNumber(requester.GetNumber("failureKind"));
  result.outcome.message = requester.GetText("failureText");
  result.outcome.http_status = static_cast<int>(requester.GetNumber("status"));
  return result;
}

// Runs the exchange of one fetch on the shared requester and leaves the result
// in call.
void Exchange(const automation::ObjectSlot& requester, FetchCall& call) {
  std::lock_guard exchange(ExchangeMutex());
  ExchangeResult result = Exchange(requester, call.url, call.method, call.body);
  call.has_text = true;
  call.text = std::move(result.text);
  call.outcome = std::move(result.outcome);
  // The text is the call's now; the object, which lives as long as the program,
  // need not keep a second copy of a body that may be as large as the cap.
  requester.Call("abort");
}

// Makes a request object in slot from either ProgID. Returns false when
// neither can be made.
bool CreateRequester(automation::ObjectSlot& slot) {
  return slot.Create("MSXML2.XMLHTTP") || slot.Create("Microsoft.XMLHTTP");
}

// Returns the request object in state.HttpRequester, made on first use; empty
// when neither ProgID can be made.
automation::ObjectSlot Requester(SharedState& state) {
  std::lock_guard lock(RequesterMutex());
  if (state.HttpRequester.IsEmpty()) {
    CreateRequester(state.HttpRequester);
  }
  return state.HttpRequester.Copy();
}

// Moves the result of a finished call into the fetcher's globals (nothing reads
// the call's text afterwards). The caller holds FetchMutex.
void Store(SharedState& state, FetchCall& call) {
  if (call.has_text) {
    state.ResponseText = platform::SharedText(std::move(call.text));
  }
  state.LastFetchOutcome = call.outcome;
}

// The body of a fetch worker: call is the hand-over of the FetchUrl that
// started it, or empty when FetchWorker is called directly.
void RunFetchWorker(std::shared_ptr<FetchCall> call) {
  AutomationScope automation_scope;
  const bool started_by_fetch_url = call != nullptr;
  const std::shared_ptr<SharedState> state = started_by_fetch_url ? call->state : SharedStateRef();
  if (!started_by_fetch_url) {
    if (!state) {
      return;
    }
    call = std::make_shared<FetchCall>();
    std::lock_guard lock(state->FetchMutex);
    call->number = state->FetchThread;
    call->url = state->RequestUrl;
    call->method = state->RequestMethod;
    call->body = state->RequestBody;
  }

  if (state) {
    const automation::ObjectSlot requester = Requester(*state);
    if (requester.IsEmpty()) {
      call->outcome = {FetchFailure::kNoComponent, 0, "no HTTP request component is available"};
    } else {
      Exchange(requester, *call);
    }
  }

  if (started_by_fetch_url) {
    std::lock_guard lock(call->mutex);
    if (!call->abandoned) {
      call->done = true;
      call->finished.notify_all();
      return;
    }
  }
  if (!state) {
    return;
  }
  // Called directly, or left behind by a time limit: replace ResponseText
  // unless a later call has begun since.
  std::lock_guard lock(state->FetchMutex);
  if (state->FetchThread == call->number) {
    Store(*state, *call);
  }
}

// Runs one FetchUrl call on state, which leaves its result in ResponseText.
// The caller holds FetchMutex.
void Fetch(const std::shared_ptr<SharedState>& state, const std::string& url,
           const std::string& method, const std::string& body, std::int32_t time_limit_ms) {
  state->RequestUrl = url;
  state->RequestMethod = method;
  state->RequestBody = body;
  state->WaitLimit = time_limit_ms != 0 ? static_cast<std::uint32_t>(time_limit_ms) : kInfinite;

  auto call = std::make_shared<FetchCall>();
  call->state = state;
  call->number = ++state->FetchThread;
  call->url = url;
  call->method = method;
  call->body = body;
  // The call is handed to the worker as its argument, never through a
  // thread_local (see platform/threads.h).
  if (!StartWorkerOn([call] { RunFetchWorker(call); })) {
    state->LastFetchOutcome = {FetchFailure::kOther, 0, "no fetch thread could be started"};
    return;
  }

  std::unique_lock wait_lock(call->mutex);
  if (state->WaitLimit == kInfinite) {
    call->finished.wait(wait_lock, [&] { return call->done; });
  } else {
    call->finished.wait_for(wait_lock, std::chrono::milliseconds(state->WaitLimit),
                            [&] { return call->done; });
  }
  if (call->done) {
    Store(*state, *call);
  } else {
    call->abandoned = true;
    state->LastFetchOutcome = {FetchFailure::kTimedOut, 0,
                               "no answer within " + std::to_string(state->WaitLimit) + " ms"};
  }
}

}  // namespace

void FetchWorker() { RunFetchWorker(nullptr); }

std::string FetchUrl(const std::string& url, const std::string& method, const std::string& body,
                     std::int32_t time_limit_ms) {
  const std::shared_ptr<SharedState> state = SharedStateRef();
  if (!state) {
    return {};
  }
  std::lock_guard fetch_lock(state->FetchMutex);
  Fetch(state, url, method, body, time_limit_ms);
  return state->ResponseText.str();
}

platform::SharedText FetchPage(const std::string& url) {
  const std::shared_ptr<SharedState> state = SharedStateRef();
  if (!state) {
    return {};
  }
  std::lock_guard fetch_lock(state->FetchMutex);
  Fetch(state, url, {}, {}, 0);
  return state->ResponseText;
}

FetchedPage FetchPageAlone(const std::string& url) {
  automation::ObjectSlot requester;
  if (!CreateRequester(requester)) {
    return {{}, {FetchFailure::kNoComponent, 0, "no HTTP request component is available"}};
  }
  ExchangeResult result = Exchange(requester, url, {}, {});
  return {platform::SharedText(std::move(result.text)), std::move(result.outcome)};
}

FetchOutcome LastFetchOutcome() {
  const std::shared_ptr<SharedState> state = SharedStateRef();
  if (!state) {
    return {};
  }
  std::lock_guard lock(state->FetchMutex);
  return state->LastFetchOutcome;
}

}  // namespace qvod
