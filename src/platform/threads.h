// Starting a thread that nobody waits for, the one way every thread of the
// program starts. On Windows it is the system's own thread start
// (_beginthreadex), whose handle is kept only until the thread has ended;
// elsewhere a detached std::thread.
#pragma once

#include <chrono>

namespace qvod::platform {

// Starts a thread that runs body(context) at once, with the default stack
// size, and lets go of it: nobody waits for it, and it ends when body returns.
// Returns false when no thread could be started (body never runs then).
//
// On Windows, std::thread(...).detach() is never used: MinGW's winpthreads
// 10.0.0 can hand a finished thread's record, still in its own teardown, to
// the next std::thread, whose body then never runs. Neither may a body there
// leave a thread_local with a non-trivial destructor: winpthreads frees the
// emulated thread-local storage before such destructors run.
bool StartDetachedThread(void (*body)(void* context), void* context);

// Runs body(context) soon on a thread of the system's thread pool, which keeps
// its threads for later work, and lets go of it as StartDetachedThread does.
// Returns false when the work could not be queued (body never runs then).
// Starting a thread costs far more on Windows than on Linux (under Wine
// about 0.7 ms, and a few hundred page faults), enough to eat what a second
// core saves a search of a few megabytes. On Windows it is the system's pool
// (TrySubmitThreadpoolCallback); elsewhere a thread of its own, as
// StartDetachedThread. For bodies that only compute and leave nothing set up
// on the thread for the next body to find.
bool StartPooledThread(void (*body)(void* context), void* context);

// Waits until every thread that StartDetachedThread started has ended, or
// until limit has passed; true when they all have. Call it once their bodies
// have returned (WaitForWorkers does). A thread whose body has returned is
// still ending for a moment, in the runtime's and the libraries' detach code
// and then the system's own end of the thread; under Wine a process that
// ends meanwhile can crash in that thread's last steps. On Linux a process
// ends with its threads wherever they are, and this returns true at once.
bool WaitForThreadEnds(std::chrono::milliseconds limit);

// Ends the process at once with code, from any thread: no atexit handler, no
// static destructor, no thread or library detach code runs, so nothing in the
// process can meet a worker that is still running or was stopped half-way.
// Flush what must reach a file or a pipe first. On Windows it first waits,
// for up to 2 s, for the threads whose body has returned to end (see
// WaitForThreadEnds); a thread whose body returns after that never ends
// before the process does.
[[noreturn]] void EndProcessNow(int code);

}  // namespace qvod::platform
