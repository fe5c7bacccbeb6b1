#include "app/window_calls.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace qvod {
namespace {

using Clock = std::chrono::steady_clock;

// How long a caller watches for its call's end before it sleeps: an append
// takes the window's thread well under this.
constexpr std::chrono::microseconds kWatch{300};
// Spins between two looks at the clock, and between two yields of the
// processor (so that on one core the other thread gets to run).
constexpr int kSpinsPerLook = 32;

void Relax(int spin) {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
  if (spin % kSpinsPerLook == kSpinsPerLook - 1) {
    std::this_thread::yield();
  }
}

}  // namespace

WindowCalls::WindowCalls(std::function<void()> wake, std::chrono::microseconds slice)
    : wake_(std::move(wake)), slice_(slice) {}

bool WindowCalls::Call(const std::function<void()>& op) {
  Pending call;
  call.op = &op;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      return false;
    }
    queue_.push_back(&call);
    handed_over_.fetch_add(1, std::memory_order_release);
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) {
    wake_();
  }
  return WaitFor(call) == State::kDone;
}

WindowCalls::State WindowCalls::WaitFor(Pending& call) {
  const Clock::time_point until = Clock::now() + kWatch;
  for (int spin = 0;; ++spin) {
    const State state = call.state.load(std::memory_order_acquire);
    if (state != State::kWaiting) {
      return state;
    }
    if (spin % kSpinsPerLook == 0 && Clock::now() >= until) {
      break;
    }
    Relax(spin);
  }
  std::unique_lock lock(mutex_);
  finished_.wait(lock,
                 [&] { return call.state.load(std::memory_order_relaxed) != State::kWaiting; });
  return call.state.load(std::memory_order_relaxed);
}

void WindowCalls::Finish(Pending& call, State state) {
  {
    // Under the lock, so that a caller about to sleep sees the change or is
    // woken by the notification; call is not touched after the store, since
    // its caller may return at once.
    std::lock_guard lock(mutex_);
    call.state.store(state, std::memory_order_release);
  }
  finished_.notify_all();
}

bool WindowCalls::LingerUntil(Clock::time_point deadline) {
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
      return true;
    }
    seen = handed_over_.load(std::memory_order_relaxed);
  }
  for (int spin = 0;; ++spin) {
    if (handed_over_.load(std::memory_order_acquire) != seen) {
      return true;
    }
    if (spin % kSpinsPerLook == 0 && Clock::now() >= deadline) {
      return false;
    }
    Relax(spin);
  }
}

bool WindowCalls::Drain() {
  const Clock::time_point slice_end = Clock::now() + slice_;
  for (;;) {
    Pending* call = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        call = queue_.front();
        queue_.pop_front();
      }
    }
    if (call != nullptr) {
      (*call->op)();
      Finish(*call, State::kDone);
    } else {
      const Clock::time_point now = Clock::now();
      if (now >= slice_end || !LingerUntil(std::min(now + kLinger, slice_end))) {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          wake_pending_ = false;
          return false;
        }
      }
    }
    if (Clock::now() >= slice_end) {
      // Calls kept coming for the whole slice, and more are likely: the
      // caller comes back behind the window's own messages (wake_pending_
      // stays set, so no caller posts a wake that would go before them).
      return true;
    }
  }
}

void WindowCalls::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (Pending* call : queue_) {
      call->state.store(State::kRefused, std::memory_order_release);
    }
    queue_.clear();
  }
  finished_.notify_all();
}

}  // namespace qvod
