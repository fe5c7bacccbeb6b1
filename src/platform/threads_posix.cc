/*
 * Each thread starts as a detached std::thread, the pooled start included; nothing waits at the
 * end, and the process ends through _exit.
 */
#include <unistd.h>

#include <system_error>
#include <thread>

#include "platform/threads.h"

namespace qvod::platform {

bool StartDetachedThread(void (*body)(void*), void* context) {
  try {
    std::thread(body, context).detach();
    return true;
  } catch (const std::system_error&) {
    // std::thread throws std::system_error when no thread can be started, and body never runs
    // then.
    return false;
  }
}

bool StartPooledThread(void (*body)(void*), void* context) {
  return StartDetachedThread(body, context);
}

bool WaitForThreadEnds(std::chrono::milliseconds) { return true; }

void EndProcessNow(int code) { _exit(code); }

}  // namespace qvod::platform
