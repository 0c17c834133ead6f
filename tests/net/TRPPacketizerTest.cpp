/*
 * Checks the redundancy packets a TRPPacketizer emits for groups of stream packets. The fixture
 * sets the group span and overhead in the shared config, feeds packets with positions and sample
 * counts through add, and records each packet the sink receives. The helpers read the 11-byte
 * redundancy header back out of a recorded packet, and expectedRecovery and padGroup supply the
 * blocks that the bytes after that header must equal. Cases cover group sizes, padding, encoder
 * and size failures, and the gaps, pauses and sample-count changes that restart a group.
 */
#include "net/TRPPacketizer.h"

#include <gtest/gtest.h>

#include "net/CauchyTestSupport.h"
#include "net/NetTestSupport.h"

namespace {

// One packet handed to the sink, with its bytes copied out of the packetizer's buffer at the time
// of the call.
struct Delivered {
  std::vector<uint8_t> bytes;
  int64_t position;
  TRP::Priority priority;
};

// A group store whose sink records every redundancy packet.
class TRPPacketizerTest : public ::testing::Test {
 protected:
  NetFixtureConfig fixture;
  std::vector<Delivered> delivered;
  // Declared after fixture and delivered, so both exist when the constructor takes the config
  // pointer and the lambda that appends to delivered.
  std::unique_ptr<TRPPacketizer> group = std::make_unique<TRPPacketizer>(
      &fixture.config, [this](const uint8_t* p, uint32_t n, int64_t position, TRP::Priority priority) {
        delivered.push_back({{p, p + n}, position, priority});
      });

  // k is the number of stream packets per group and m is the number of redundancy packets each
  // group yields. Several cases change them between packets, and the packetizer has to follow the
  // new values.
  void setRedundancy(int k, int m) {
    fixture.config.encoderSettings.redundancySpan = k;
    fixture.config.encoderSettings.redundancyOverhead = m;
  }

  // A stream-packet-like buffer: version 3, flags byte 0x02, then a pattern.
  static std::vector<uint8_t> packet(size_t length, uint8_t seed) {
    std::vector<uint8_t> p(length);
    for (size_t i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(seed + i * 13);
    // The value 0x02 in byte 1 leaves bits 3 and 2 at zero; those bits are the padding field that
    // padGroup reads and sets.
    p[0] = 3;
    p[1] = 0x02;
    return p;
  }

  // The default of 2040 samples matches the position step the cases use, so calls 2040 apart form
  // one unbroken run.
  void add(const std::vector<uint8_t>& p, uint64_t position, uint32_t sampleCount = 2040) {
    group->addPacket(p.data(), static_cast<uint32_t>(p.size()), position, sampleCount);
  }

  // The recovery block follows the fixed header: 8 version bits plus 80 field bits, 11 bytes in
  // all.
  static std::vector<uint8_t> recoveryOf(const Delivered& d) { return {d.bytes.begin() + 11, d.bytes.end()}; }
  // Bytes 1 to 10 read as one 80-bit big-endian number: kind, start, sample
  // count, index, packet count, m, 7 zero bits.
  static uint32_t countOf(const Delivered& d) { return ((d.bytes[8] & 0x7Fu) << 1) | (d.bytes[9] >> 7); }
  // The index occupies bits 49 to 56 of the 80. Its top 7 bits are the low bits of byte 7 and its
  // last bit is the top bit of byte 8; countOf applies the same split one byte later.
  static uint32_t indexOf(const Delivered& d) { return ((d.bytes[7] & 0x7Fu) << 1) | (d.bytes[8] >> 7); }
  // Bytes 1 to 5 hold the flag bit, the 32-bit start and the first 7 sample-count bits. Shifting
  // out those 7 bits and casting to 32 bits drops the flag.
  static uint32_t startOf(const Delivered& d) {
    uint64_t bits = 0;
    for (int b = 1; b <= 5; ++b) bits = (bits << 8) | d.bytes[b];
    return static_cast<uint32_t>(bits >> 7);
  }
};

// With k = 1 every packet is its own group, so m = 2 packets come out at once, at position −1 and
// redundancy priority. Each names the one packet as start 777 with count 1.
TEST_F(TRPPacketizerTest, SinglePacketGroupsRepeatTheirPacket) {
  setRedundancy(1, 2);
  const auto p = packet(101, 5);
  add(p, 777);
  ASSERT_EQ(delivered.size(), 2u);
  const auto expected = expectedRecovery({p}, 2);
  for (int j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    // This is 11 header bytes plus a 104-byte block for the 101-byte packet.
    EXPECT_EQ(delivered[j].bytes.size(), 11u + 104);
    EXPECT_EQ(delivered[j].position, -1);
    EXPECT_EQ(delivered[j].priority, TRP::kRedundancy);
    EXPECT_EQ(startOf(delivered[j]), 777u);
    EXPECT_EQ(countOf(delivered[j]), 1u);
    EXPECT_EQ(indexOf(delivered[j]), static_cast<uint32_t>(j));
    EXPECT_EQ(recoveryOf(delivered[j]), expected[j]);
  }
}

TEST_F(TRPPacketizerTest, PaddedBlocksCarryTheirPadAmount) {
  setRedundancy(4, 2);
  const std::vector<std::vector<uint8_t>> packets = {packet(1000, 1), packet(999, 2), packet(700, 3), packet(1000, 4)};
  // padGroup lengthens each packet to the group's longest, 1000 bytes, and its padding field tells
  // how the pad amount is stored.
  const auto blocks = padGroup(packets);
  // A 1-byte pad is the single byte 0x01, with padding code 1.
  EXPECT_EQ(blocks[1].back(), 0x01);
  EXPECT_EQ((blocks[1][1] >> 2) & 3, 1);
  // A 300-byte pad ends in the big-endian count 0x012C = 300 = 1000 − 700, with padding code 2. An
  // unpadded packet keeps code 0.
  EXPECT_EQ(blocks[2][998], 0x01);
  EXPECT_EQ(blocks[2][999], 0x2C);
  EXPECT_EQ((blocks[2][1] >> 2) & 3, 2);
  EXPECT_EQ((blocks[0][1] >> 2) & 3, 0);
  for (int i = 0; i < 4; ++i) add(packets[i], 2040u * i);
  ASSERT_EQ(delivered.size(), 2u);
  const auto expected = expectedRecovery(packets, 2);
  for (int j = 0; j < 2; ++j) {
    // This is 11 header bytes plus a 1000-byte block, the length of the longest packet.
    EXPECT_EQ(delivered[j].bytes.size(), 1011u);
    EXPECT_EQ(recoveryOf(delivered[j]), expected[j]);
  }
}

TEST_F(TRPPacketizerTest, HeaderOfAFullDefaultGroup) {
  // There are 64 packets of 300 to 741 bytes, with m = 4. The group closes on the 64th add and
  // yields 4 packets.
  setRedundancy(64, 4);
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < 64; ++i) {
    packets.push_back(packet(300 + 7 * i, static_cast<uint8_t>(i)));
    add(packets.back(), 0x01020304u + 2040u * i);
  }
  ASSERT_EQ(delivered.size(), 4u);
  const std::vector<uint8_t> header = {0x03, 0x80, 0x81, 0x01, 0x82, 0x03, 0xFC, 0x00, 0xA0, 0x02, 0x00};
  // Only the header of the packet with index 1 is compared byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(delivered[1].bytes.begin(), delivered[1].bytes.begin() + 11), header);
  const auto expected = expectedRecovery(packets, 4);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(recoveryOf(delivered[j]), expected[j]) << j;
}

TEST_F(TRPPacketizerTest, EncoderFailurePostsOncePerEpisodeAndLogsEveryGroup) {
  fixture.collectPosts();
  // Span 200 with overhead 100 makes the encoder fail. The 600 packets form three groups, each of
  // which logs a warning, but only the first failure of the run is posted.
  setRedundancy(200, 100);
  for (uint32_t i = 0; i < 600; ++i) add(packet(50, 1), 2040u * i);
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(fixture.sink->waitFor("Failed to generate data for redundant blocks", 3));
  EXPECT_EQ(fixture.sink->count("Failed to generate data for redundant blocks", TessaLogger::kWarning), 3u);
  EXPECT_EQ(fixture.posts("Failed to generate data for redundant blocks").size(), 1u);
  // A group that encodes ends the episode; the next failure is posted again.
  setRedundancy(2, 2);
  // Two packets with k = 2 encode and deliver 2 packets. That success ends the failure run, so the
  // next 200-packet failure is posted a second time.
  add(packet(50, 1), 2040u * 600);
  add(packet(50, 1), 2040u * 601);
  EXPECT_EQ(delivered.size(), 2u);
  setRedundancy(200, 100);
  for (uint32_t i = 602; i < 802; ++i) add(packet(50, 1), 2040u * i);
  EXPECT_EQ(fixture.posts("Failed to generate data for redundant blocks").size(), 2u);
}

TEST_F(TRPPacketizerTest, OversizeRedundancyPacketsAreReportedAndNotSent) {
  setRedundancy(2, 3);
  add(packet(4081, 1), 0);
  add(packet(100, 2), 2040);
  EXPECT_TRUE(delivered.empty());
  // 4099 is 11 header bytes plus a 4088-byte block for the 4081-byte packet. Each of the m = 3
  // packets logs one error, and none reaches the sink.
  EXPECT_TRUE(fixture.sink->waitFor("Redundancy packet too large: 4099 bytes", 3));
  EXPECT_EQ(fixture.sink->count("Redundancy packet too large: 4099 bytes", TessaLogger::kError), 3u);
}

TEST_F(TRPPacketizerTest, LoweredGroupSizeClosesTheGroupAtTheNextPacket) {
  setRedundancy(10, 2);
  for (uint32_t i = 0; i < 5; ++i) add(packet(64, 1), 2040u * i);
  // Five packets are already in the group when k drops to 3, so the next add closes the group at
  // six packets instead of cutting it back to three.
  setRedundancy(3, 2);
  add(packet(64, 1), 2040u * 5);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(countOf(delivered[0]), 6u);
}

TEST_F(TRPPacketizerTest, RegressionGroupSpanningRedundancyPauseIsDiscarded) {
  setRedundancy(4, 2);
  add(packet(64, 1), 0);
  add(packet(64, 2), 2040);
  // Span 0 turns redundancy off. The two packets gathered before the pause must not join the
  // packets that follow once redundancy is back on.
  setRedundancy(0, 0);
  add(packet(64, 3), 4080);
  add(packet(64, 4), 6120);
  add(packet(64, 5), 8160);
  setRedundancy(4, 2);
  std::vector<std::vector<uint8_t>> group;
  for (uint32_t i = 5; i < 9; ++i) {
    group.push_back(packet(64, static_cast<uint8_t>(i + 1)));
    add(group.back(), 2040u * i);
    if (i < 8) {
      EXPECT_TRUE(delivered.empty());
    }
  }
  // Nothing is delivered until the fourth packet after the pause, and that group starts at
  // position 2040 × 5.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(startOf(delivered[0]), 2040u * 5);
  EXPECT_EQ(recoveryOf(delivered[0]), expectedRecovery(group, 2)[0]);
}

TEST_F(TRPPacketizerTest, RegressionGroupSpanningAGapOrSampleCountChangeIsDiscarded) {
  setRedundancy(3, 2);
  add(packet(64, 1), 0);
  add(packet(64, 2), 4080);  // one packet lost in between: restarts the group here
  add(packet(64, 3), 6120, 1020);  // another sample count: restarts again
  add(packet(64, 4), 7140, 1020);
  EXPECT_TRUE(delivered.empty());
  // 6120, 7140 and 8160, each 1020 samples apart, form the first complete group, so its start is
  // 6120.
  add(packet(64, 5), 8160, 1020);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(startOf(delivered[0]), 6120u);
}

}  // namespace
