// The fixture of the tests that run the channels end to end against the local
// HTTP server, with headless controls standing in for the window.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/controls.h"
#include "support/test_support.h"

namespace qvod::testing {

class ChannelFixture : public ::testing::Test {
 protected:
  // Starts the program's state once for the suite, with its output lock.
  static void SetUpTestSuite();
  // Installs fresh headless controls.
  void SetUp() override;
  // Fails the test when a worker of it is still running.
  void TearDown() override;

  LocalHttpServer& server() { return LocalHttpServer::Get(); }

  // Returns a number not yet used by this fixture, for paths of the test's own.
  int NextNumber() { return ++number_; }

  // Runs channel on the calling thread over the page at url, with before in
  // the result box; returns the result box.
  std::string RunOnUrl(int channel, const std::string& url, const std::string& before = {});

  // Serves page at a path of its own and runs channel over it; returns the result box.
  std::string RunOn(int channel, const std::string& page, const std::string& before = {});

  // Waits until every worker has ended, then checks that nothing but the
  // global slots and this fixture holds the shared state and the controls,
  // and that the window would no longer show itself busy. Returns false when
  // a worker is still running after a generous limit.
  bool WaitForRuns();

  std::shared_ptr<HeadlessControls> controls_;

 private:
  int number_ = 0;
};

}  // namespace qvod::testing
