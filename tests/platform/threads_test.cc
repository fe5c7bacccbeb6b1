// The one way the program starts a thread, many times in a row: each round
// starts a thread only after the last one's body has ended, so a start that
// hands out the record of a thread still in its own teardown loses a body.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qvod::platform {
namespace {

struct Round {
  std::mutex mutex;
  std::condition_variable ran;
  int count = 0;
};

void CountRound(void* context) {
  auto* round = static_cast<Round*>(context);
  std::lock_guard lock(round->mutex);
  ++round->count;
  round->ran.notify_all();
}

TEST(StartDetachedThread, EveryBodyRunsInManyQuickRounds) {
  constexpr int kRounds = 20000;
  Round round;
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(StartDetachedThread(CountRound, &round));
    std::unique_lock lock(round.mutex);
    // A body that never runs would hold this for ever; the limit is only
    // there to turn that into a failure.
    ASSERT_TRUE(round.ran.wait_for(lock, std::chrono::seconds(60), [&] { return round.count > i; }))
        << "the body of round " << i << " never ran";
  }
}

}  // namespace
}  // namespace qvod::platform
