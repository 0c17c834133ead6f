/*
 * Tests the fixed ring of packet slots directly, then through a sender whose pacing thread is
 * stalled. The first two cases fill, overflow and drain a ring, checking capacity, the 4096-byte
 * cap per slot and that positions wrap back to zero. The third holds the destination mutex so the
 * pacing thread blocks after taking one packet, letting the ring fill to its limit and refuse one
 * more.
 */
#include "net/PacketRing.h"

#include <gtest/gtest.h>

#include "net/NetTestSupport.h"
#include "support/Eventually.h"

namespace {

TEST(PacketRing, HoldsTwoHundredFiftySixPacketsAndWrapsBackToItsStart) {
  auto ring = std::make_unique<PacketRing>();
  uint8_t packet[300];
  for (uint32_t i = 0; i < 256; ++i) {
    std::memset(packet, static_cast<int>(i), sizeof packet);
    ASSERT_TRUE(ring->push(packet, 10 + i, TRP::kStream, i));
  }
  // With all 256 slots taken, push reports failure rather than overwriting the oldest packet.
  EXPECT_FALSE(ring->push(packet, 10, TRP::kStream, 0));
  EXPECT_EQ(ring->size(), 256u);
  // The expected value is the summed lengths of the three oldest packets: 10 + 11 + 12 = 33.
  EXPECT_EQ(ring->queuedBytes(3), 10u + 11 + 12);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(ring->peek(0).length, static_cast<int32_t>(10 + i));
    EXPECT_EQ(ring->peek(0).enqueueTimeNs, static_cast<int64_t>(i));
    ring->pop();
  }
  EXPECT_EQ(ring->size(), 0u);
  // After exactly 256 pushes and pops both positions have gone once round and are back at 0.
  EXPECT_EQ(ring->readPosition(), 0u);
  EXPECT_EQ(ring->writePosition(), 0u);
}

TEST(PacketRing, KeepsAtMost4096BytesAndZeroesTheRestOfTheSlot) {
  auto ring = std::make_unique<PacketRing>();
  std::vector<uint8_t> big(5000, 0xAB);
  ASSERT_TRUE(ring->push(big.data(), 5000, TRP::kRedundancy, 1));
  EXPECT_EQ(ring->peek(0).length, 4096);
  EXPECT_EQ(ring->peek(0).data[4095], 0xAB);
  ring->pop();
  // The next use of a slot clears what an earlier, longer packet left.
  for (int i = 0; i < 255; ++i) {
    // The earlier push and pop moved the write position to 1; these 255 pairs bring it round to 0,
    // so the next push reuses the slot of the 5000-byte packet.
    ASSERT_TRUE(ring->push(big.data(), 1, TRP::kStream, 0));
    ring->pop();
  }
  ASSERT_TRUE(ring->push(big.data(), 3, TRP::kStream, 0));
  EXPECT_EQ(ring->peek(0).data[2], 0xAB);
  EXPECT_EQ(ring->peek(0).data[3], 0);
  EXPECT_EQ(ring->peek(0).data[4095], 0);
}

// The pacing thread is held in the send path by the test holding the
// destination mutex; the ring then fills up behind it.
TEST(SenderRing, TheTwoHundredFiftySeventhPacketIsDroppedWithACriticalMessage) {
  NetFixtureConfig fixture;
  Networking::Sender sender(&fixture.config);
  const uint8_t packet[64] = {};
  {
    std::unique_lock hold(sender.destinationMutex());
    sender.enqueue(packet, 64, TRP::kStream);  // taken by the pacing thread, which then blocks
    // Waiting until the pacing thread has taken the first packet means all 256 that follow stay
    // queued.
    ASSERT_TRUE(eventually([&] { return sender.packetRing().size() == 0; }));
    for (int i = 0; i < 256; ++i) sender.enqueue(packet, 64, TRP::kStream);
    EXPECT_EQ(sender.packetRing().size(), 256u);
    sender.enqueue(packet, 77, TRP::kStream);
    // The 77-byte packet is refused; its distinct length lets the log check find this drop.
    EXPECT_EQ(sender.packetRing().size(), 256u);
  }
  EXPECT_TRUE(fixture.sink->waitFor("Could not put packet of 77 bytes in buffer - rate limiter buffer full!"));
  EXPECT_EQ(fixture.sink->count("Could not put packet", TessaLogger::kCritical), 1u);
  // Once the mutex is released the pacing thread drains every queued packet.
  EXPECT_TRUE(eventually([&] { return sender.packetRing().size() == 0; }));
}

}  // namespace
