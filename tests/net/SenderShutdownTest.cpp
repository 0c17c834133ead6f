#include "net/Sender.h"

#include <gtest/gtest.h>

#include "net/NetTestSupport.h"
#include "support/Eventually.h"

namespace {

// A pacing thread held in the send path beyond the 2000 ms of the stop sequence
// is waited for with a warning; the destructor never returns before it ends.
TEST(SenderShutdown, RegressionLateThreadIsJoinedNotDetached) {
  NetFixtureConfig fixture;
  auto sender = std::make_unique<TRPSender>(&fixture.config);
  std::unique_lock hold(sender->destinationMutex());
  const std::vector<uint8_t> payload = syntheticPayload(1, 50);
  writeSynthetic(*sender, payload);
  ASSERT_TRUE(eventually([&] { return sender->packetRing().size() == 0; }));  // the pacing thread now waits for the mutex

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    sender.reset();
    destroyed = true;
  });
  EXPECT_TRUE(fixture.sink->waitFor("Sender pacing thread did not stop within 2000 ms - waiting for it"));
  EXPECT_FALSE(destroyed.load());
  hold.unlock();
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_EQ(fixture.sink->count("Sender socket thread did not stop"), 0u);
}

}  // namespace
