// Calls carried over to a window's thread: here a plain thread that drains
// when woken, as the windows' message loops do.
#include "app/window_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvod {
namespace {

// A thread standing in for a window's: it drains when a wake arrives, and
// again at once while Drain says that calls still wait, as a window does
// after it has handled its own messages.
class WindowThread {
 public:
  WindowThread()
      : calls_([this] {
          {
            std::lock_guard lock(mutex_);
            ++wakes_;
          }
          woken_.notify_one();
        }),
        thread_([this] { Loop(); }) {}

  ~WindowThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    woken_.notify_one();
    thread_.join();
  }

  WindowCalls& calls() { return calls_; }
  std::thread::id id() const { return thread_.get_id(); }
  int drains_with_calls_left() const { return drains_with_calls_left_; }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      woken_.wait(lock, [this] { return stop_ || wakes_ > 0; });
      if (stop_) {
        return;
      }
      wakes_ = 0;
      lock.unlock();
      while (calls_.Drain()) {
        ++drains_with_calls_left_;
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
  bool stop_ = false;
  std::atomic<int> drains_with_calls_left_{0};
  WindowCalls calls_;
  std::thread thread_;
};

// Several callers at once, each with a stream of calls: every call runs on
// the window's thread, a caller's calls in its order, and what a call did is
// there for its caller when Call returns.
TEST(WindowCallsTest, RunsEveryCallOnTheWindowsThreadInOrderAndCompleteOnReturn) {
  WindowThread window;
  constexpr int kCallers = 4;
  constexpr int kCalls = 2000;
  std::vector<std::vector<int>> seen(kCallers);  // written on the window's thread only
  std::atomic<int> elsewhere{0};
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&, caller] {
      for (int i = 0; i < kCalls; ++i) {
        int result = -1;
        const bool ran = window.calls().Call([&] {
          if (std::this_thread::get_id() != window.id()) {
            ++elsewhere;
          }
          seen[caller].push_back(i);
          result = i;
        });
        ASSERT_TRUE(ran);
        ASSERT_EQ(result, i);
      }
    });
  }
  for (std::thread& caller : callers) {
    caller.join();
  }
  EXPECT_EQ(elsewhere, 0);
  for (const std::vector<int>& calls : seen) {
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) {
      ASSERT_EQ(calls[i], i);
    }
  }
}

// Calls that keep the window's thread busy: Drain gives the window its turn
// after a slice, with calls still waiting, and the next Drain goes on with
// them.
TEST(WindowCallsTest, ASteadyStreamOfSlowCallsLetsTheWindowHandleItsMessages) {
  WindowThread window;
  constexpr int kCallers = 3;
  constexpr int kCalls = 10;
  const auto slow = window.calls().slice() / 2;
  std::atomic<int> ran{0};
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        ASSERT_TRUE(window.calls().Call([&] {
          std::this_thread::sleep_for(slow);
          ++ran;
        }));
      }
    });
  }
  for (std::thread& caller : callers) {
    caller.join();
  }
  EXPECT_EQ(ran, kCallers * kCalls);
  EXPECT_GT(window.drains_with_calls_left(), 0);
}

// Close releases a caller whose call was never taken, and refuses later
// calls at once; neither operation runs.
TEST(WindowCallsTest, CloseReleasesWaitingCallersAndRefusesLaterCalls) {
  std::atomic<int> wakes{0};
  WindowCalls calls([&] { ++wakes; });  // nobody drains
  std::atomic<bool> ran{false};
  std::atomic<int> outcome{-1};
  std::thread caller([&] { outcome = calls.Call([&] { ran = true; }) ? 1 : 0; });
  while (wakes == 0) {
    std::this_thread::yield();
  }
  calls.Close();
  caller.join();
  EXPECT_EQ(outcome, 0);
  EXPECT_FALSE(calls.Call([&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(calls.Drain());
}

}  // namespace
}  // namespace qvod
