// Many fetches in a row, as a long session makes them: every FetchUrl starts
// its worker and gets its page. Each round starts a fresh thread right after
// the last one ended, which is where a thread start that reuses a dying
// thread's record loses a worker; rounds without a request component end
// their worker at once, the quickest turnover there is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "automation/automation.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "fetch/fetcher.h"
#include "fetch/xml_http.h"
#include "support/test_support.h"

namespace qvod {
namespace {

using testing::LocalHttpServer;

constexpr int kRounds = 20000;
constexpr int kBlock = 10;  // rounds in a row with, then without, a component

struct Progress {
  int rounds = 0;
  std::string failure;
};

// Runs the rounds and returns how far they came; stops at the first wrong result.
Progress RunRounds(const std::string& url) {
  Progress progress;
  const auto state = SharedStateRef();
  for (int round = 0; round < kRounds; ++round) {
    const bool with_component = (round / kBlock) % 2 == 0;
    if (round % kBlock == 0) {
      if (with_component) {
        RegisterXmlHttpComponent();
      } else {
        automation::UnregisterProgId("MSXML2.XMLHTTP");
        automation::UnregisterProgId("Microsoft.XMLHTTP");
        state->HttpRequester.Clear();
      }
    }
    const std::string text = FetchUrl(url);
    const FetchFailure failure = LastFetchOutcome().failure;
    const FetchFailure expected = with_component ? FetchFailure::kNone : FetchFailure::kNoComponent;
    // Without a component ResponseText keeps the last page.
    if (text != "round page" || failure != expected) {
      progress.failure = "round " + std::to_string(round) + ": got \"" + text + "\", failure " +
                         std::to_string(static_cast<int>(failure));
      return progress;
    }
    progress.rounds = round + 1;
  }
  return progress;
}

TEST(FetchRounds, EveryRoundGetsItsPageWithinTheDeadline) {
  LocalHttpServer& server = LocalHttpServer::Get();
  server.Put("/round", "round page");
  InitSharedState();
  RegisterXmlHttpComponent();

  const auto started = std::chrono::steady_clock::now();
  auto rounds = std::async(std::launch::async, RunRounds, server.Url("/round"));
  // A lost worker leaves its FetchUrl waiting for ever: the deadline turns
  // that into a failure. It is far beyond what the rounds take on a loaded
  // machine under Wine (about 80 s, with the other cores busy).
  if (rounds.wait_for(std::chrono::minutes(15)) != std::future_status::ready) {
    ADD_FAILURE() << "the rounds did not end within 15 minutes; live workers: " << LiveWorkers();
    std::fflush(nullptr);
    std::_Exit(1);  // the stuck round cannot be stopped
  }
  const Progress progress = rounds.get();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(progress.rounds, kRounds) << progress.failure;
  EXPECT_TRUE(WaitForWorkers()) << "a fetch worker did not end";
  std::printf(
      "%d rounds in %lld ms\n", progress.rounds,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  ReleaseSharedState();
}

}  // namespace
}  // namespace qvod
