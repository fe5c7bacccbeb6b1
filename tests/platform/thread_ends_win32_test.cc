// The threads that StartDetachedThread starts have all ended, as far as the
// system can tell, once WaitForThreadEnds returns true. Their bodies have
// returned well before that: each thread still runs the runtime's and the
// libraries' detach code (here COM's) and the system's end of the thread, and
// a process that ended meanwhile could crash in them under Wine.
#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/threads.h"

namespace qvod::platform {
namespace {

// The ids of this process's threads that the system still lists.
std::set<DWORD> LiveThreadIds() {
  std::set<DWORD> ids;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
      ids.insert(entry.th32ThreadID);
    }
  }
  CloseHandle(snapshot);
  return ids;
}

struct Batch {
  std::mutex mutex;
  std::condition_variable done;
  std::set<DWORD> ids;  // of the threads whose body has returned
};

void Body(void* context) {
  // A library that sets itself up on the thread and is released as it ends.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CoUninitialize();
  auto* batch = static_cast<Batch*>(context);
  std::lock_guard lock(batch->mutex);
  batch->ids.insert(GetCurrentThreadId());
  batch->done.notify_all();
}

TEST(WaitForThreadEnds, NoThreadOutlivesIt) {
  constexpr int kRounds = 50;
  constexpr int kThreads = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Batch batch;
    for (int i = 0; i < kThreads; ++i) {
      ASSERT_TRUE(StartDetachedThread(Body, &batch));
    }
    {
      std::unique_lock lock(batch.mutex);
      // The limit only turns a body that never returns into a failure.
      ASSERT_TRUE(batch.done.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return batch.ids.size() == kThreads; }));
    }
    ASSERT_TRUE(WaitForThreadEnds(std::chrono::seconds(60)));
    for (const DWORD id : LiveThreadIds()) {
      EXPECT_EQ(batch.ids.count(id), 0u) << "thread " << id << " has not ended";
    }
  }
}

}  // namespace
}  // namespace qvod::platform
