#include <windows.h>
// After windows.h, which it builds on.
#include <process.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "platform/threads.h"

namespace qvod::platform {
namespace {

// A thread that StartDetachedThread started, kept until the system has ended
// it: its handle, and whether its body has returned. Between the two the
// thread is ending (the runtime's and every library's thread detach code, then
// the system's end of the thread), and a process that ends under Wine while
// one of its threads is there can crash in that thread's last steps. So the
// process never ends with a thread there: WaitForThreadEnds waits for them
// all, and EndProcessNow for those whose body has returned.
struct Started {
  HANDLE handle = nullptr;
  bool body_returned = false;  // guarded by Threads::mutex
};

// How long the process waits, as it ends, for threads already ending.
constexpr ULONGLONG kThreadEndLimitMs = 2000;

struct Threads {
  std::mutex mutex;
  std::vector<Started*> started;  // guarded by mutex
  bool process_ending = false;    // guarded by mutex: EndProcessNow has begun
};

Threads& TheThreads() {
  static auto* threads = new Threads;  // never destroyed: threads end after exit begins
  return *threads;
}

bool HasEnded(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

// Lets go of the records of threads that have ended, unless the process is
// ending (EndProcessNow then waits on their handles). Holds Threads::mutex.
void ForgetEnded(Threads& threads) {
  if (threads.process_ending) {
    return;
  }
  std::erase_if(threads.started, [](Started* thread) {
    if (!HasEnded(thread->handle)) {
      return false;
    }
    CloseHandle(thread->handle);
    delete thread;
    return true;
  });
}

// Waits for each of handles in turn until deadline (GetTickCount64's clock).
bool WaitForEach(const std::vector<HANDLE>& handles, ULONGLONG deadline) {
  for (HANDLE handle : handles) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    if (WaitForSingleObject(handle, left) != WAIT_OBJECT_0) {
      return false;
    }
  }
  return true;
}

struct ThreadStart {
  void (*body)(void*);
  void* context;
  Started* started;  // null on a pool thread
};

// The thread marks its body as returned before it goes on to end, unless the
// process has begun to end: then it stays here, waiting for nothing, until
// the process ends it, so that it is never stopped half-way through its end.
void BodyReturned(Started& started) {
  Threads& threads = TheThreads();
  threads.mutex.lock();
  if (threads.process_ending) {
    threads.mutex.unlock();
    for (;;) {
      Sleep(INFINITE);
    }
  }
  started.body_returned = true;
  threads.mutex.unlock();
}

unsigned __stdcall RunThread(void* parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  start.body(start.context);
  if (start.started != nullptr) {
    BodyReturned(*start.started);
  }
  return 0;
}

void CALLBACK RunPooled(PTP_CALLBACK_INSTANCE, void* parameter) { RunThread(parameter); }

}  // namespace

bool StartDetachedThread(void (*body)(void*), void* context) {
  auto* started = new (std::nothrow) Started;
  auto* start = new (std::nothrow) ThreadStart{body, context, started};
  if (started == nullptr || start == nullptr) {
    delete started;
    delete start;
    return false;
  }
  Threads& threads = TheThreads();
  std::lock_guard lock(threads.mutex);
  if (threads.process_ending) {
    delete started;
    delete start;
    return false;
  }
  ForgetEnded(threads);
  // _beginthreadex rather than CreateThread: the thread uses the C runtime,
  // which sets up and releases its per-thread data around the body. The
  // thread cannot reach its record before the lock is let go.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, start, 0, nullptr);
  if (handle == 0) {
    delete started;
    delete start;
    return false;
  }
  started->handle = reinterpret_cast<HANDLE>(handle);
  threads.started.push_back(started);
  return true;
}

bool StartPooledThread(void (*body)(void*), void* context) {
  auto* start = new (std::nothrow) ThreadStart{body, context, nullptr};
  if (start == nullptr) {
    return false;
  }
  if (!TrySubmitThreadpoolCallback(RunPooled, start, nullptr)) {
    delete start;
    return false;
  }
  return true;
}

bool WaitForThreadEnds(std::chrono::milliseconds limit) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  std::vector<HANDLE> handles;
  bool copied = true;
  Threads& threads = TheThreads();
  {
    std::lock_guard lock(threads.mutex);
    ForgetEnded(threads);
    for (const Started* thread : threads.started) {
      HANDLE copy = nullptr;
      // Handles of its own, which stay valid whoever forgets the records:
      // the lock cannot be held while waiting, as an ending thread takes it.
      copied = copied && DuplicateHandle(GetCurrentProcess(), thread->handle, GetCurrentProcess(),
                                         &copy, SYNCHRONIZE, FALSE, 0);
      if (copy != nullptr) {
        handles.push_back(copy);
      }
    }
  }
  const bool ended = copied && WaitForEach(handles, deadline);
  std::for_each(handles.begin(), handles.end(), CloseHandle);
  return ended;
}

void EndProcessNow(int code) {
  // Threads whose body has returned end within moments; those still in their
  // body are ended where they are (they never start their end after this).
  std::vector<HANDLE> ending;
  {
    Threads& threads = TheThreads();
    std::lock_guard lock(threads.mutex);
    threads.process_ending = true;
    for (const Started* thread : threads.started) {
      if (thread->body_returned) {
        ending.push_back(thread->handle);
      }
    }
  }
  WaitForEach(ending, GetTickCount64() + kThreadEndLimitMs);
  // TerminateProcess rather than ExitProcess (which std::_Exit calls): the
  // latter stops the other threads wherever they are, then runs every
  // library's and the runtime's detach code, which may wait for a lock that a
  // stopped worker held (winpthreads' own locks have no owner check) and hang
  // the exit. TerminateProcess runs nothing more in the process.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);  // not reached
}

}  // namespace qvod::platform
