/*
 * Counts worker threads so that tools can wait for them, serializes channel runs through a
 * numbered ticket queue that reports busy and idle, and runs the registered exit procedure once. A
 * body moves to the heap and is counted live before its thread starts. RunWorker uncounts it only
 * after the body is destroyed and the end hook has run. RunTicket numbers only grow, and the
 * smallest number still waiting is the run whose turn it is. The counters and the queue live on
 * heap objects that are never freed, so late threads never meet destroyed statics.
 */
#include "core/workers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <set>

#include "automation/automation.h"
#include "core/controls.h"
#include "platform/threads.h"

namespace qvod {
namespace {

// The count of live workers. Never destroyed: a worker may end while the
// process runs its exit.
struct WorkerCount {
  std::mutex mutex;
  std::condition_variable ended;
  int live = 0;
};

WorkerCount& Workers() {
  static auto* count = new WorkerCount;
  return *count;
}

void WorkerEnded() {
  WorkerCount& workers = Workers();
  std::lock_guard lock(workers.mutex);
  // Only the drop to zero notifies, because zero is the only condition WaitForWorkers waits for.
  if (--workers.live == 0) {
    workers.ended.notify_all();
  }
}

std::atomic<void (*)()> g_thread_end{nullptr};

void RunWorker(void* context) {
  {
    // The body, and everything it holds, is released before the count drops.
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(context));
    (*body)();
  }
  // The hook is loaded at each end, so a hook set after a worker started still applies to it.
  if (void (*end)() = g_thread_end.load()) {
    end();
  }
  WorkerEnded();
}

// Counts body as a live worker and starts it with start; undoes the count
// when it could not be started.
bool StartCounted(std::function<void()> body, bool (*start)(void (*)(void*), void*)) {
  // If the copy cannot be allocated, the call returns before counting, so live never includes a
  // body that will not run.
  auto* owned = new (std::nothrow) std::function<void()>(std::move(body));
  if (owned == nullptr) {
    return false;
  }
  {
    std::lock_guard lock(Workers().mutex);
    // The count rises before the thread starts, so a body that ends at once cannot bring the count
    // to zero, or below it, early.
    ++Workers().live;
  }
  if (!start(RunWorker, owned)) {
    delete owned;
    // RunWorker never ran, so the body is freed uncalled and the count is undone here.
    WorkerEnded();
    return false;
  }
  return true;
}

}  // namespace

bool StartWorkerOn(std::function<void()> body) {
  return StartCounted(std::move(body), platform::StartDetachedThread);
}

bool StartPooledWorkerOn(std::function<void()> body) {
  return StartCounted(std::move(body), platform::StartPooledThread);
}

bool StartWorker(void (*proc)()) { return StartWorkerOn(proc); }

void SetWorkerThreadEnd(void (*end)()) { g_thread_end = end; }

int LiveWorkers() {
  std::lock_guard lock(Workers().mutex);
  return Workers().live;
}

bool WaitForWorkers(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  WorkerCount& workers = Workers();
  {
    std::unique_lock lock(workers.mutex);
    // The predicate returns at once when no worker is live and guards against spurious wakeups. On
    // timeout, the thread ends are not waited for.
    if (!workers.ended.wait_until(lock, deadline, [&] { return workers.live == 0; })) {
      return false;
    }
  }
  // The bodies are done; their threads may still be ending.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The remaining budget is clamped, so a deadline already passed becomes a zero wait, not a
  // negative one.
  return platform::WaitForThreadEnds(std::max(left, std::chrono::milliseconds(0)));
}

LockRef CreateLock() {
  auto lock = std::make_shared<Lock>();
  // Before InitSharedState or after the exit procedure, the lock is still returned but is not
  // recorded.
  if (auto state = SharedStateRef()) {
    state->LockRecords.push_back(lock);
  }
  return lock;
}

void DeleteLock(LockSlot& slot) { slot.Reset(); }

// The slot is read once, and the shared pointer keeps that lock alive. The destructor unlocks the
// same lock even if the slot is replaced meanwhile.
OutputLockGuard::OutputLockGuard(SharedState& state) : lock_(state.OutputLock.Get()) {
  if (lock_) {
    lock_->mutex.lock();
  }
}

OutputLockGuard::~OutputLockGuard() {
  if (lock_) {
    lock_->mutex.unlock();
  }
}

namespace {

struct RunQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t next = 1;
  std::set<std::uint64_t> waiting;  // tickets not yet released
  std::function<void(bool)> observer;
};

RunQueue& Queue() {
  static RunQueue* queue = new RunQueue;  // never destroyed: late workers may still use it
  return *queue;
}

void NotifyBusy(bool busy) {
  // The observer is copied under the queue mutex but called outside it, so an observer that calls
  // Pending or SetBusyObserver cannot deadlock on that mutex.
  std::function<void(bool)> observer;
  {
    std::lock_guard lock(Queue().mutex);
    observer = Queue().observer;
  }
  if (observer) {
    observer(busy);
  } else {
    GetControls()->SetBusy(busy);
  }
}

}  // namespace

RunTicket RunTicket::Enqueue() {
  RunQueue& q = Queue();
  std::uint64_t number;
  bool first;
  {
    std::lock_guard lock(q.mutex);
    number = q.next++;
    // For example, with tickets 1 and 2 waiting, ticket 3 is not first. It gets follows_another
    // true and sends no busy notice.
    first = q.waiting.empty();
    q.waiting.insert(number);
  }
  if (first) {
    NotifyBusy(true);
  }
  return RunTicket(number, !first);
}

RunTicket::RunTicket(RunTicket&& other) noexcept
    : number_(other.number_), follows_another_(other.follows_another_), owned_(other.owned_) {
  // The moved-from ticket gives up its number, so only the final owner erases it and may report
  // idle.
  other.owned_ = false;
}

RunTicket::~RunTicket() {
  if (!owned_) {
    return;
  }
  RunQueue& q = Queue();
  bool last;
  {
    std::lock_guard lock(q.mutex);
    q.waiting.erase(number_);
    last = q.waiting.empty();
  }
  // Every waiter is woken, because each one checks whether it now holds the smallest number.
  q.changed.notify_all();
  if (last) {
    NotifyBusy(false);
  }
}

void RunTicket::WaitForTurn() {
  RunQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  // The set is sorted ascending, so begin() is the oldest unreleased ticket. It is never empty
  // here, because this ticket is still in it. With {3, 5} waiting, ticket 5 sleeps until 3 is
  // erased.
  q.changed.wait(lock, [&] { return *q.waiting.begin() == number_; });
}

int RunTicket::Pending() {
  std::lock_guard lock(Queue().mutex);
  return static_cast<int>(Queue().waiting.size());
}

void RunTicket::SetBusyObserver(std::function<void(bool)> observer) {
  std::lock_guard lock(Queue().mutex);
  Queue().observer = std::move(observer);
}

AutomationScope::AutomationScope() { automation::InitializeThread(); }
AutomationScope::~AutomationScope() { automation::UninitializeThread(); }

namespace {

std::atomic<void (*)()> g_exit_procedure{nullptr};
std::atomic<int> g_exit_runs{0};
std::once_flag g_exit_once;

void RunAtExit() { RunExitProcedure(); }

}  // namespace

void RegisterExitProcedure(void (*proc)()) {
  g_exit_procedure = proc;
  // The static initializer calls atexit only once, however often this runs; later calls only
  // replace the procedure.
  static const bool registered = [] { return std::atexit(RunAtExit) == 0; }();
  (void)registered;
}

void RunExitProcedure() {
  // The once-flag is used up even when no procedure is registered yet. A procedure registered
  // after that first call never runs.
  std::call_once(g_exit_once, [] {
    if (auto proc = g_exit_procedure.load()) {
      proc();
      // The run is counted only when a procedure was actually called.
      ++g_exit_runs;
    }
  });
}

int ExitProcedureRuns() { return g_exit_runs.load(); }

void EndProcess(int code) {
  RunExitProcedure();
  // The C++ streams and then all C streams are flushed here, because EndProcessNow runs no handler
  // or destructor that would flush them.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  platform::EndProcessNow(code);
}

}  // namespace qvod
