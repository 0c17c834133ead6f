/*
 * Checks that TRPSender writes stream packet headers bit for bit and converts stamp offsets, peak
 * levels and random start values into their fields. It also checks that the 32-bit position keeps
 * moving by the sample count when a packet is dropped or skipped. The fixture routes the sender to
 * a LoopbackReceiver through a loopback destination, so each written packet is compared with the
 * datagram that actually arrives.
 */
#include "net/TRPSender.h"

#include <gtest/gtest.h>

#include <sstream>

#include "net/NetTestSupport.h"

namespace {

// Each whitespace-separated token is read as one hex byte.
std::vector<uint8_t> parseHex(const std::string& text) {
  std::istringstream in(text);
  std::vector<uint8_t> bytes;
  std::string token;
  while (in >> token) bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
  return bytes;
}

// One case: the inputs passed to writePacket and the hex text of the header it must produce.
struct HeaderCase {
  const char* name;
  int32_t version;
  bool reset, difference, thirdAbsent, stamp;
  int32_t stampSecond;
  float stampOffset;
  float peak;
  uint32_t position;
  const char* header;
};

const HeaderCase kCases[] = {
    {"v1 no stamp reset", 1, true, false, false, false, 0, 0.0f, 1.0f, 0x01020304, "01 42 01 02 03 04 07 F8"},
    {"v0 ignores stamp flag", 0, true, false, false, true, 86399, 1000.0f, 1.0f, 0x80000001, "00 43 00 00 00 02 0F F0"},
    {"v2 stamp", 2, false, false, false, true, 86399, 1000.0f, 1.0f, 0x01020304,
     "02 03 A8 BF 81 F3 F8 08 10 18 20 3F C0"},
    {"v3 difference third-absent peak 1.0", 3, false, true, true, false, 0, 0.0f, 1.0f, 0x89ABCDEF,
     "03 32 44 D5 E6 F7 83 FC 00"},
    {"v3 peak 0.0", 3, false, true, true, false, 0, 0.0f, 0.0f, 0x89ABCDEF, "03 32 80 18 9A BC DE F0 7F 80"},
    {"v3 stamp and peak", 3, true, false, false, true, 86399, 1000.0f, 0.5f, 0x89ABCDEF,
     "03 43 A8 BF 81 F3 FE D4 44 D5 E6 F7 83 FC 00"},
    {"v3 stamp second low 17 bits", 3, false, false, false, true, 131077, 2039.5f, 0.9994f, 0xFFFFFFFF,
     "03 03 00 02 83 FB BF FF FF FF FF FF 83 FC 00"},
};

class TRPSenderTest : public ::testing::Test {
 protected:
  NetFixtureConfig fixture;
  LoopbackReceiver receiver{64, 1u << 20};
  TRPSender sender{&fixture.config};

  // Without a destination nothing reaches the receiver, so a failed add stops the case before it
  // sends anything.
  void SetUp() override { ASSERT_NE(addLoopbackDestination(sender, fixture.config, receiver.portText(), 0), nullptr); }
};

TEST_F(TRPSenderTest, HeadersAndPayloadsAreWrittenBitForBit) {
  const std::vector<uint8_t> payload = syntheticPayload(7, 21);
  size_t index = 0;
  for (const HeaderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    sender.setPosition(c.position);
    const std::vector<uint8_t> header = parseHex(c.header);
    // Each packet carries the same 21-byte payload and advances the position by 2040 samples.
    const uint32_t length = sender.writePacket(payload.data(), c.version, 21, 2040, c.reset, c.difference,
                                               c.thirdAbsent, true, c.stamp, c.stampOffset, c.stampSecond, c.peak);
    EXPECT_EQ(length, header.size() + 21);
    ASSERT_TRUE(receiver.waitForCount(index + 1));
    const std::vector<uint8_t> packet = receiver.bytes(index++);
    ASSERT_EQ(packet.size(), header.size() + 21);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + header.size()), header);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + header.size(), packet.end()), payload);
    // The position wraps modulo 2^32, so 0xFFFFFFFF plus 2040 becomes 2039.
    EXPECT_EQ(sender.position(), (uint64_t{c.position} + 2040) % (uint64_t{1} << 32));
  }
}

TEST(TRPSenderFields, StampOffsetsAndPeakCodes) {
  // The expected fields are offset × 16 moved one step toward zero, with 0 staying 0: 1000 gives
  // 15999 and 2039.5 gives 32631.
  const std::pair<float, uint32_t> offsets[] = {{0.0f, 0}, {0.5f, 7}, {1.0f, 15}, {1000.0f, 15999}, {2039.5f, 32631}};
  for (const auto& [offset, field] : offsets) EXPECT_EQ(TRPSender::stampOffsetField(offset), field) << offset;
  // −1 × 16 moved one step toward zero is −15, stored in 20 bits.
  EXPECT_EQ(TRPSender::stampOffsetField(-1.0f), 0xFFFFFu - 14);  // -15 as 20-bit two's complement

  // The codes fit 2048·√peak rounded down, with a minimum of 1: 0.5 gives 1448.2, so 1448, and 0
  // gives 1.
  const std::pair<float, uint32_t> peaks[] = {{0.0f, 1},    {0.25f, 1024}, {0.5f, 1448},
                                              {0.9f, 1942}, {0.99f, 2037}, {0.9994f, 2047}};
  for (const auto& [peak, code] : peaks) {
    EXPECT_TRUE(TRPSender::peakFlag(peak)) << peak;
    EXPECT_EQ(TRPSender::peakLevelField(peak), code) << peak;
  }
  // From 0.9995 up the peak flag is cleared, so the level field is left out of the header.
  EXPECT_FALSE(TRPSender::peakFlag(0.9995f));
  EXPECT_FALSE(TRPSender::peakFlag(1.0f));
}

TEST(TRPSenderFields, StartPositionUsesFifteenRandomBits) {
  // The starts equal r·2^32/32767, with r first reduced to its low 15 bits: 16384 gives
  // 2147549186, 32767 reaches 2^32 itself, and 32769 gives the same as 1.
  const std::pair<int, uint64_t> cases[] = {
      {0, 0}, {1, 131076}, {16384, 2147549186}, {32767, uint64_t{1} << 32}, {32768 + 1, 131076}};
  for (const auto& [r, start] : cases) EXPECT_EQ(TRPSender::startPositionFromRand(r), start) << r;
}

TEST_F(TRPSenderTest, PositionWrapsAndAStartOfTwoToThe32SendsZero) {
  const std::vector<uint8_t> payload = syntheticPayload(1, 10);
  // A start of 2^32 goes out as position 0. A start of 2^32 − 1296 goes out as 0xFFFFFAF0, and the
  // packet after it as 2040 − 1296 = 744.
  sender.setPosition(uint64_t{1} << 32);
  writeSynthetic(sender, payload);
  sender.setPosition((uint64_t{1} << 32) - 1296);
  writeSynthetic(sender, payload);
  writeSynthetic(sender, payload);
  ASSERT_TRUE(receiver.waitForCount(3));
  auto positionOf = [&](size_t i) {
    const auto p = receiver.bytes(i);  // v3, no stamp, peak flag 0: position at byte 2 bit 6
    uint64_t bits = 0;
    // Bytes 2 to 6 hold the peak flag, the 32 position bits and 7 sample-count bits; the shift and
    // the cast leave only the position.
    for (int b = 2; b < 7; ++b) bits = (bits << 8) | p[b];
    return static_cast<uint32_t>(bits >> 7);
  };
  EXPECT_EQ(positionOf(0), 0u);
  EXPECT_EQ(positionOf(1), 0xFFFFFAF0u);
  EXPECT_EQ(positionOf(2), 744u);
}

TEST_F(TRPSenderTest, RegressionOversizePacketIsDroppedNotCut) {
  sender.setPosition(1000);
  // 9 header bytes plus 4086 payload bytes make 4095, the largest packet that is sent.
  const std::vector<uint8_t> whole = syntheticPayload(1, 4095 - 9);
  EXPECT_EQ(writeSynthetic(sender, whole), 4095u);
  const std::vector<uint8_t> tooLong = syntheticPayload(2, 4096 - 9);
  // One more byte makes the packet too large, so it is dropped whole and the call returns 0. The
  // position still advances, giving 1000 + 2 × 2040.
  EXPECT_EQ(writeSynthetic(sender, tooLong), 0u);
  EXPECT_EQ(sender.position(), 1000u + 2 * 2040);
  const std::vector<uint8_t> small = syntheticPayload(3, 100);
  writeSynthetic(sender, small);
  ASSERT_TRUE(receiver.waitForCount(2));
  // Waiting for quiet confirms that no third datagram, such as a shortened copy of the dropped
  // packet, arrives late.
  receiver.waitForQuiet(0.2);
  ASSERT_EQ(receiver.count(), 2u);
  EXPECT_EQ(receiver.at(0).length, 4095u);
  // This is 9 header bytes plus the 100-byte payload.
  EXPECT_EQ(receiver.at(1).length, 109u);
  ASSERT_TRUE(fixture.sink->waitFor("Packet too large! 4096 bytes"));
  EXPECT_EQ(fixture.sink->count("Packet too large!", TessaLogger::kError), 1u);
}

TEST_F(TRPSenderTest, SkippedPacketLeavesAGapAndNoDatagram) {
  sender.setPosition((uint64_t{1} << 32) - 1000);
  const std::vector<uint8_t> payload = syntheticPayload(4, 50);
  writeSynthetic(sender, payload);
  // skipPacket only advances the position, and no datagram is sent for the skipped packet. 2^32 −
  // 1000 + 2040 + 2040 wraps to 3080.
  sender.skipPacket(2040);
  EXPECT_EQ(sender.position(), 2 * 2040u - 1000u);  // wraps modulo 2^32
  writeSynthetic(sender, payload);
  ASSERT_TRUE(receiver.waitForCount(2));
  receiver.waitForQuiet(0.2);
  EXPECT_EQ(receiver.count(), 2u);
}

}  // namespace
