// The ways the program starts a thread, each many times in a row: each round
// starts a body only after the last one's has ended, so a start that hands
// out the record of a thread still in its own teardown, or a pool that loses
// work queued as its thread goes idle, loses a body.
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

TEST(StartThread, EveryBodyRunsInManyQuickRounds) {
  constexpr int kRounds = 20000;
  const struct {
    const char* name;
    bool (*start)(void (*)(void*), void*);
  } starts[] = {{"StartDetachedThread", StartDetachedThread},
                {"StartPooledThread", StartPooledThread}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.name);
    Round round;
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(start.start(CountRound, &round));
      std::unique_lock lock(round.mutex);
      // A body that never runs would hold this for ever; the limit is only
      // there to turn that into a failure.
      ASSERT_TRUE(
          round.ran.wait_for(lock, std::chrono::seconds(60), [&] { return round.count > i; }))
          << "the body of round " << i << " never ran";
    }
  }
}

}  // namespace
}  // namespace qvod::platform
