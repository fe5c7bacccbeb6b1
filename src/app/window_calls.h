// Calls carried over to the window's thread. A worker hands an operation to
// Call and waits until the window's thread has run it, since every control
// operation has taken effect when it returns.
//
// A channel appends its lines one call after another, thousands of them. If
// each call woke the window's thread and then the worker, as a blocking
// queued call or a cross-thread SendMessage does, two thread switches (and
// under Wine, round trips to its server) would cost more than the lines
// themselves. Here the window's thread, once woken, keeps taking calls as
// long as they follow each other closely, and the worker watches for its
// call's end before it goes to sleep: a stream of calls flows with no wake-up
// in between. The window's thread still returns to its own messages after a
// short slice of time, so that it answers the user while lines stream in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace qvod {

class WindowCalls {
 public:
  // wake asks the window's thread, without waiting, to call Drain soon (a
  // posted message or event). It is called from the caller's thread, at most
  // once until Drain runs; the window must not lose it while it is open.
  // slice is how long one Drain runs calls before the window's own messages
  // come first.
  explicit WindowCalls(std::function<void()> wake, std::chrono::microseconds slice = kDefaultSlice);
  WindowCalls(const WindowCalls&) = delete;
  WindowCalls& operator=(const WindowCalls&) = delete;

  // Any thread but the window's: runs op on the window's thread and returns
  // true once it has run, or false without running it once Close has been
  // called (before or while it waited).
  bool Call(const std::function<void()>& op);

  // Window's thread: runs the calls handed over, in order, and waits a moment
  // for the next one before it returns, for the length of one slice at most.
  // Returns true when calls kept coming until the slice ran out: the caller
  // then lets the window handle its own messages and calls Drain again (no
  // wake comes meanwhile); false once a moment passed with no call.
  bool Drain();

  // Any thread: refuses every later call, and releases those still waiting
  // with false (their operations never run).
  void Close();

  std::chrono::microseconds slice() const { return slice_; }

  // The default slice, and how long Drain waits for another call once none
  // is left.
  static constexpr std::chrono::microseconds kDefaultSlice{8000};
  static constexpr std::chrono::microseconds kLinger{300};

 private:
  enum class State : std::uint8_t { kWaiting, kDone, kRefused };
  struct Pending {
    const std::function<void()>* op;
    std::atomic<State> state{State::kWaiting};
  };

  // Waits until call is no longer waiting; returns its end.
  State WaitFor(Pending& call);
  // Ends call with state and wakes its caller if it sleeps.
  void Finish(Pending& call, State state);
  // Waits for the queue to hold a call, until deadline; true when one came.
  bool LingerUntil(std::chrono::steady_clock::time_point deadline);

  const std::function<void()> wake_;
  const std::chrono::microseconds slice_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<Pending*> queue_;                 // guarded by mutex_
  bool wake_pending_ = false;                  // guarded by mutex_: a wake or a Drain is due
  bool closed_ = false;                        // guarded by mutex_
  std::atomic<std::uint64_t> handed_over_{0};  // calls ever queued; written under mutex_
};

}  // namespace qvod
