// The pool that runs qvodgrab-cli's pages: a bounded number at once, at most
// a few against one host, and their results handed out in input order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workers.h"

namespace qvod {

// Returns the host of a web address in lower case, without user, password or
// port ("http://User@Example.org:8080/a" gives "example.org"); the text after
// "//" when there is no scheme; empty when there is no host.
std::string HostOf(std::string_view address);

// Lets at most per_host requests run at once against one host, and starts two
// requests to one host at least wait apart. Thread-safe.
class HostGate {
 public:
  HostGate(int per_host, std::chrono::milliseconds wait) : per_host_(per_host), wait_(wait) {}

  // Waits for a turn at host. Returns false, without a turn, once stopped.
  bool Enter(const std::string& host);
  // Gives back a turn that Enter gave.
  void Leave(const std::string& host);
  // Wakes every waiter, and no turn is given from now on.
  void Stop();

  // The most requests that ran at once against host so far.
  int Peak(const std::string& host) const;

 private:
  struct Host {
    int running = 0;
    int peak = 0;
    std::chrono::steady_clock::time_point next_start{};
  };

  const int per_host_;
  const std::chrono::milliseconds wait_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Host> hosts_;
  bool stopped_ = false;
};

// Runs jobs 0 .. count - 1 on worker threads, at most `workers` at once, and
// hands their results to the caller in order. A job starts only while fewer
// than `workers` jobs are running or done but not yet taken, so no more than
// that many results are ever held, however many jobs there are.
//
// The pool is shared by its workers and its taker; a worker that is still in
// a job when the taker has gone keeps it alive until the job ends.
template <typename Result>
class OrderedPool : public std::enable_shared_from_this<OrderedPool<Result>> {
 public:
  // Makes job i's result on a worker thread, or nothing when the job was
  // stopped before it was complete.
  using Job = std::function<std::optional<Result>(std::size_t i)>;

  // Starts the workers. A worker that cannot be started leaves the others
  // the work; with none at all, Take gives nothing.
  static std::shared_ptr<OrderedPool> Start(std::size_t count, int workers, Job job) {
    auto pool = std::shared_ptr<OrderedPool>(new OrderedPool(count, workers, std::move(job)));
    int started = 0;
    for (int w = 0; w < workers && static_cast<std::size_t>(w) < count; ++w) {
      started += StartWorkerOn([pool] { pool->Work(); }) ? 1 : 0;
    }
    if (started == 0) {
      pool->Stop();
    }
    return pool;
  }

  // Waits for job i's result, with i taken in turn from 0. Calls tick (with no
  // lock held) every `every` while it waits. Returns nothing when the pool was
  // stopped and job i is not complete; a complete job is given out even after
  // a stop, so that everything done before the stop is handed out.
  std::optional<Result> Take(std::size_t i, std::chrono::milliseconds every,
                             const std::function<void()>& tick) {
    std::unique_lock lock(mutex_);
    next_take_ = i;  // every earlier result has been taken and let go of
    changed_.notify_all();
    for (;;) {
      if (slots_[i].done || stopped_) {
        break;
      }
      if (tick) {
        changed_.wait_for(lock, every);
        lock.unlock();
        tick();
        lock.lock();
      } else {
        changed_.wait(lock);
      }
    }
    if (!slots_[i].done) {
      return std::nullopt;
    }
    return std::move(slots_[i].result);
  }

  // No job starts from now on; waiting takers wake.
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  // The number of jobs complete so far, taken or not.
  std::size_t Complete() const {
    std::lock_guard lock(mutex_);
    return complete_;
  }

 private:
  struct Slot {
    bool done = false;
    std::optional<Result> result;
  };

  OrderedPool(std::size_t count, int workers, Job job)
      : workers_(static_cast<std::size_t>(workers)), job_(std::move(job)), slots_(count) {}

  void Work() {
    AutomationScope automation;
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return stopped_ || next_start_ >= slots_.size() || next_start_ < next_take_ + workers_;
        });
        if (stopped_ || next_start_ >= slots_.size()) {
          return;
        }
        i = next_start_++;
      }
      std::optional<Result> result = job_(i);
      std::lock_guard lock(mutex_);
      slots_[i].done = result.has_value();
      slots_[i].result = std::move(result);
      complete_ += slots_[i].done ? 1 : 0;
      if (!slots_[i].done) {
        stopped_ = true;  // only a stop leaves a job incomplete
      }
      changed_.notify_all();
    }
  }

  const std::size_t workers_;
  const Job job_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t next_start_ = 0;  // the next job a worker takes
  std::size_t next_take_ = 0;   // the job the taker waits for
  std::size_t complete_ = 0;
  bool stopped_ = false;
};

}  // namespace qvod
