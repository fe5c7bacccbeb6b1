// Starting a thread that nobody waits for, the one way every thread of the
// program starts. On Windows it is the system's own thread start
// (_beginthreadex, then CloseHandle); elsewhere a detached std::thread.
#pragma once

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

// Ends the process at once with code, from any thread: no atexit handler, no
// static destructor, no thread or library detach code runs, so nothing in the
// process can meet a worker that is still running or was stopped half-way.
// Flush what must reach a file or a pipe first.
[[noreturn]] void EndProcessNow(int code);

}  // namespace qvod::platform
