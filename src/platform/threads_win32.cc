#include <windows.h>
// After windows.h, which it builds on.
#include <process.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/threads.h"

namespace qvod::platform {
namespace {

struct ThreadStart {
  void (*body)(void*);
  void* context;
};

unsigned __stdcall RunThread(void* parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  start.body(start.context);
  return 0;
}

void CALLBACK RunPooled(PTP_CALLBACK_INSTANCE, void* parameter) { RunThread(parameter); }

}  // namespace

bool StartDetachedThread(void (*body)(void*), void* context) {
  auto* start = new (std::nothrow) ThreadStart{body, context};
  if (start == nullptr) {
    return false;
  }
  // _beginthreadex rather than CreateThread: the thread uses the C runtime,
  // which sets up and releases its per-thread data around the body.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, start, 0, nullptr);
  if (handle == 0) {
    delete start;
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

bool StartPooledThread(void (*body)(void*), void* context) {
  auto* start = new (std::nothrow) ThreadStart{body, context};
  if (start == nullptr) {
    return false;
  }
  if (!TrySubmitThreadpoolCallback(RunPooled, start, nullptr)) {
    delete start;
    return false;
  }
  return true;
}

void EndProcessNow(int code) {
  // TerminateProcess rather than ExitProcess (which std::_Exit calls): the
  // latter stops the other threads wherever they are, then runs every
  // library's and the runtime's detach code, which may wait for a lock that a
  // stopped worker held (winpthreads' own locks have no owner check) and hang
  // the exit. TerminateProcess runs nothing more in the process.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);  // not reached
}

}  // namespace qvod::platform
