// Worker threads, locks, the run queue and the end of the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/shared_state.h"

namespace qvod {

// Starts a detached thread that runs proc at once. Returns false when no thread
// could be started (callers ignore it: the click that asked has no effect).
// Every thread of the program starts here, at StartWorkerOn or at
// StartPooledWorkerOn.
bool StartWorker(void (*proc)());

// Starts a detached thread that runs body at once; body owns what it needs,
// so the thread shares nothing with its starter but what body holds. Returns
// false when no thread could be started (body is then never run).
bool StartWorkerOn(std::function<void()> body);

// Runs body as StartWorkerOn does, and counts it the same, on a thread of the
// system's pool where starting a thread costs much (platform::StartPooledThread).
// For bodies that only compute.
bool StartPooledWorkerOn(std::function<void()> body);

// Returns the number of bodies started by StartWorker, StartWorkerOn or
// StartPooledWorkerOn that have not yet returned and released what they held.
int LiveWorkers();

// Sets what each worker's thread does once its body has released what it
// held, before it counts as ended: the per-thread teardown of a library that
// bodies use, which would otherwise run as the thread exits, after a wait for
// the workers had returned. Any thread; nullptr for nothing.
void SetWorkerThreadEnd(void (*end)());

// Waits until LiveWorkers() is 0 and the workers' own threads have ended
// (platform::WaitForThreadEnds), at most limit; returns false when they have
// not by then. For tests and tools, and for qvodgrab-cli once its run is over:
// the window program never waits for a worker.
bool WaitForWorkers(std::chrono::milliseconds limit = std::chrono::minutes(5));

// Makes a new lock, appends it to LockRecords of the shared state and returns it.
LockRef CreateLock();

// Deletes the lock in slot: later acquisitions through the slot do nothing.
// A thread that holds it keeps it until it lets go.
void DeleteLock(LockSlot& slot);

// Holds the lock in state.OutputLock (when there is one) for its lifetime.
class OutputLockGuard {
 public:
  explicit OutputLockGuard(SharedState& state);
  ~OutputLockGuard();
  OutputLockGuard(const OutputLockGuard&) = delete;
  OutputLockGuard& operator=(const OutputLockGuard&) = delete;

 private:
  LockRef lock_;
};

// Channel runs never overlap: each run holds its place in a first-come queue
// for its whole length. Enqueue on the window's thread at the click, so that
// the order of runs is the order of clicks; the worker then waits for its turn.
class RunTicket {
 public:
  // Takes the next place in the queue (never waits).
  static RunTicket Enqueue();
  RunTicket(RunTicket&& other) noexcept;
  RunTicket& operator=(RunTicket&&) = delete;
  ~RunTicket();  // leaves the queue (after the run, or without running)

  // Waits until every earlier ticket has left the queue.
  void WaitForTurn();

  // Returns true when another run was active or queued as this ticket was
  // taken: that run may change the result box after this ticket's click.
  bool FollowsAnotherRun() const { return follows_another_; }

  // Returns the number of runs active or queued.
  static int Pending();
  // Called with true when the first run is queued and false when the last one
  // ends. The default tells the installed controls (SetBusy).
  static void SetBusyObserver(std::function<void(bool)> observer);

 private:
  RunTicket(std::uint64_t number, bool follows_another)
      : number_(number), follows_another_(follows_another) {}
  std::uint64_t number_ = 0;
  bool follows_another_ = false;
  bool owned_ = true;
};

// Per-thread automation set-up of a worker, for the worker's whole body.
class AutomationScope {
 public:
  AutomationScope();
  ~AutomationScope();
  AutomationScope(const AutomationScope&) = delete;
  AutomationScope& operator=(const AutomationScope&) = delete;
};

// Registers the exit procedure. It runs exactly once: at RunExitProcedure, at
// EndProcess, or at a normal exit of the process (std::atexit).
void RegisterExitProcedure(void (*proc)());

// Runs the registered exit procedure unless it has run already.
void RunExitProcedure();

// Returns how often the exit procedure has run (0 or 1).
int ExitProcedureRuns();

// Runs the exit procedure once, flushes standard output and ends the process
// at once with code, taking every worker with it. Nothing else runs after the
// flush: no atexit handler, no static destructor, no library's detach code,
// so a worker still running or half-way through its own end can neither be
// met by released state nor hold up the exit. Every way the programs end goes
// through here.
[[noreturn]] void EndProcess(int code);

}  // namespace qvod
