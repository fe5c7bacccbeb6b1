// How long the machine itself keeps the window's thread from running while a
// window benchmark runs. On a shared virtual machine the host stops a
// processor of the guest now and then for tens of milliseconds: a thread that
// only spins on the clock sees its wall time jump by 20-90 ms, its own CPU
// time with it, whatever it does. No window answers faster than that, so the
// window benchmarks take these stalls out of their worst waits.
//
// The meter pins the calling thread (the window's) to the processor it runs
// on, and a worker pinned to the same processor sleeps 1 ms at a time and
// notes each oversleep of kStallFloor or more as a stall of that processor.
// A thread kept busy on the same processor does not delay the meter that
// long (the scheduler lets a sleeper that wakes run within a slice), so the
// window's own work is never counted as a stall.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

#include "core/workers.h"

namespace qvod::bench {

class StallMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // An oversleep this long or longer is the machine's stall.
  static constexpr auto kStallFloor = std::chrono::milliseconds(2);

  StallMeter() : state_(std::make_shared<State>()) {
    const int cpu = PinCallerToItsCpu();
    StartWorkerOn([state = state_, cpu] {
      PinCaller(cpu);
      constexpr auto kNap = std::chrono::milliseconds(1);
      while (!state->stop) {
        const Clock::time_point due = Clock::now() + kNap;
        std::this_thread::sleep_for(kNap);
        const Clock::time_point woke = Clock::now();
        if (woke - due >= kStallFloor) {
          const std::lock_guard lock(state->mutex);
          state->stalls.push_back({due, woke});
        }
      }
    });
  }
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;
  ~StallMeter() {
    state_->stop = true;
    Unpin();
  }

  // The longest stall so far, in ms.
  double WorstMs() const {
    const std::lock_guard lock(state_->mutex);
    Clock::duration worst{};
    for (const Stall& stall : state_->stalls) {
      worst = std::max(worst, stall.end - stall.begin);
    }
    return std::chrono::duration<double, std::milli>(worst).count();
  }

  // How much of [from, to] the machine held the window's processor.
  Clock::duration StalledWithin(Clock::time_point from, Clock::time_point to) const {
    const std::lock_guard lock(state_->mutex);
    Clock::duration held{};
    for (const Stall& stall : state_->stalls) {
      const Clock::time_point begin = std::max(from, stall.begin);
      const Clock::time_point end = std::min(to, stall.end);
      if (end > begin) {
        held += end - begin;
      }
    }
    return held;
  }

  // A wait of the window's thread over [from, to] that exceeded its due
  // length by late, less what the machine's stalls took of it.
  Clock::duration OwnLateness(Clock::time_point from, Clock::time_point to,
                              Clock::duration late) const {
    return std::max(Clock::duration{}, late - StalledWithin(from, to));
  }

 private:
  struct Stall {
    Clock::time_point begin;
    Clock::time_point end;
  };
  struct State {
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    std::vector<Stall> stalls;  // guarded by mutex
  };

#ifdef _WIN32
  // A processor beyond the mask's width is left unpinned (-1).
  int PinCallerToItsCpu() {
    const int cpu = static_cast<int>(GetCurrentProcessorNumber());
    if (cpu >= static_cast<int>(sizeof(DWORD_PTR) * 8)) {
      return -1;
    }
    previous_mask_ = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << cpu);
    return cpu;
  }
  static void PinCaller(int cpu) {
    if (cpu >= 0) {
      SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << cpu);
    }
  }
  void Unpin() {
    if (previous_mask_ != 0) {
      SetThreadAffinityMask(GetCurrentThread(), previous_mask_);
    }
  }
  DWORD_PTR previous_mask_ = 0;
#else
  int PinCallerToItsCpu() {
    pinned_ = pthread_getaffinity_np(pthread_self(), sizeof previous_, &previous_) == 0;
    const int cpu = sched_getcpu();
    PinCaller(cpu);
    return cpu;
  }
  static void PinCaller(int cpu) {
    if (cpu < 0) {
      return;
    }
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    pthread_setaffinity_np(pthread_self(), sizeof only, &only);
  }
  void Unpin() {
    if (pinned_) {
      pthread_setaffinity_np(pthread_self(), sizeof previous_, &previous_);
    }
  }
  cpu_set_t previous_{};
  bool pinned_ = false;
#endif

  std::shared_ptr<State> state_;
};

}  // namespace qvod::bench
