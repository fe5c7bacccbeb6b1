#include "support/channel_fixture.h"

#include <chrono>

#include "app/startup.h"
#include "core/shared_state.h"
#include "core/workers.h"
#include "extract/channels.h"

namespace qvod::testing {

void ChannelFixture::SetUpTestSuite() {
  StartUp();
  SharedStateRef()->OutputLock = CreateLock();
}

void ChannelFixture::SetUp() {
  controls_ = std::make_shared<HeadlessControls>();
  SetControls(controls_);
}

void ChannelFixture::TearDown() {
  // A worker of one test must not run into the next test, nor into the
  // static destructors at the program's end.
  EXPECT_TRUE(WaitForRuns()) << "a worker was still running at the end of the test";
}

std::string ChannelFixture::RunOnUrl(int channel, const std::string& url,
                                     const std::string& before) {
  controls_->SetText(Control::kAddressBox, url);
  controls_->SetText(Control::kResultBox, before);
  RunChannel(channel);
  return controls_->Text(Control::kResultBox);
}

std::string ChannelFixture::RunOn(int channel, const std::string& page, const std::string& before) {
  const std::string path = "/movie" + std::to_string(NextNumber()) + ".asp?id=4983";
  server().Put(path, page);
  return RunOnUrl(channel, server().Url(path), before);
}

bool ChannelFixture::WaitForRuns() {
  if (!WaitForWorkers(std::chrono::minutes(2))) {
    return false;
  }
  // The global slots and this fixture each hold one reference.
  EXPECT_EQ(RunTicket::Pending(), 0);
  EXPECT_FALSE(controls_->Busy());
  EXPECT_LE(controls_.use_count(), 2);
  EXPECT_LE(SharedStateRef().use_count(), 2);
  return true;
}

}  // namespace qvod::testing
