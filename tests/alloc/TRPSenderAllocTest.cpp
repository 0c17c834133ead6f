#include <gtest/gtest.h>

#include "alloc/CountingNew.h"
#include "net/NetTestSupport.h"

namespace {

// Writing packets (redundancy on, one loopback destination, the pacing thread
// sending) allocates nothing anywhere in the process.
TEST(TRPSenderAlloc, TenThousandPacketsAllocateNothing) {
  NetFixtureConfig fixture;
  fixture.config.encoderSettings.redundancySpan = 64;
  fixture.config.encoderSettings.redundancyOverhead = 4;
  LoopbackReceiver receiver(12000, 16u << 20);
  TRPSender sender(&fixture.config);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, receiver.portText(), 0), nullptr);
  std::vector<std::vector<uint8_t>> payloads;
  for (uint32_t i = 0; i < 64; ++i) payloads.push_back(syntheticPayload(i, 380 + i));
  writeSynthetic(sender, payloads[0]);  // first use of every path before the window
  ASSERT_TRUE(receiver.waitForCount(1));

  const uint64_t before = allocationCount();
  for (int i = 0; i < 10000; ++i) {
    writeSynthetic(sender, payloads[static_cast<size_t>(i) % payloads.size()]);
    while (sender.packetRing().size() > 128) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  while (sender.packetRing().size() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t after = allocationCount();
  EXPECT_EQ(after - before, 0u);
  EXPECT_EQ(fixture.sink->count(""), 0u);
}

}  // namespace
