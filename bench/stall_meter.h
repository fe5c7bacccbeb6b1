// How long the machine itself keeps a thread from running while a window
// benchmark runs: a worker sleeps 1 ms at a time and notes its longest
// oversleep. On a shared virtual machine the host stops the guest now and
// then for tens of milliseconds, with every process of the guest idle or
// not; no window answers faster than that, so the window benchmarks print
// this beside their worst answer.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/workers.h"

namespace qvod::bench {

class StallMeter {
 public:
  StallMeter() : state_(std::make_shared<State>()) {
    StartWorkerOn([state = state_] {
      using Clock = std::chrono::steady_clock;
      constexpr auto kNap = std::chrono::milliseconds(1);
      while (!state->stop) {
        const Clock::time_point before = Clock::now();
        std::this_thread::sleep_for(kNap);
        const auto over = Clock::now() - before - kNap;
        const auto over_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(over).count();
        state->worst_ns = std::max<long long>(state->worst_ns, over_ns);
      }
    });
  }
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;
  ~StallMeter() { state_->stop = true; }

  // The longest oversleep so far, in ms.
  double WorstMs() const { return static_cast<double>(state_->worst_ns.load()) / 1e6; }

 private:
  struct State {
    std::atomic<bool> stop{false};
    std::atomic<long long> worst_ns{0};
  };
  std::shared_ptr<State> state_;
};

}  // namespace qvod::bench
