/*
 * Tests EntropyCodingState::entropyCodeBlock, which codes three channels of quantised values
 * (left, right and quad, each kChannel wide) into a fixed payload. The left/right pair starts at
 * offset R + 2 + B and is coded jointly, unless coding left plus the right-minus-left differences
 * is strictly shorter. The quad channel follows unless it is marked silent. The fixture fills the
 * payload with a pattern byte, so a test can prove which bytes a call wrote. Before each call it
 * sets the escape width W on both the block coder and the legacy coder.
 */
#include "codec/EntropyCodingState.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/support/CodecTestConfig.h"
#include "codec/support/StreamDecoder.h"

namespace {

using CodecTest::CodecTestConfig;
using CodecTest::hex;

constexpr uint32_t kChannel = EntropyCodingState::kMaxValuesPerChannel;
// Any byte still equal to this value was not written by the call.
constexpr uint8_t kPattern = 0xA5;

// position is the payload offset just past the coded data. quadLength is the number of bytes of
// the quad run.
struct BlockResult {
  bool ok = false;
  uint32_t position = 0;
  bool differenceCoded = false;
  uint32_t quadLength = 0;
};

class EntropyCodingStateTest : public testing::Test {
 protected:
  CodecTestConfig log;
  std::unique_ptr<EntropyCodingState> state = std::make_unique<EntropyCodingState>(log.instance());
  std::vector<int32_t> quantised = std::vector<int32_t>(3 * kChannel, 0);
  std::vector<uint8_t> payload = std::vector<uint8_t>(EntropyCodingState::kPayloadBytes, kPattern);

  void setChannels(const std::vector<int32_t>& left, const std::vector<int32_t>& right,
                   const std::vector<int32_t>& quad) {
    // The buffer is zeroed first, so channels given as shorter vectors are padded with zeros up to
    // kChannel.
    std::fill(quantised.begin(), quantised.end(), 0);
    std::copy(left.begin(), left.end(), quantised.begin());
    std::copy(right.begin(), right.end(), quantised.begin() + kChannel);
    std::copy(quad.begin(), quad.end(), quantised.begin() + 2 * kChannel);
  }

  // n values per channel are coded. With r = 0 and b = 3, the pair starts at byte 5.
  BlockResult code(uint32_t n, uint32_t r, uint32_t b, bool quadSilent, int32_t rate, int32_t version, uint32_t width) {
    state->blockCoder().setEscapeWidth(width);
    state->legacyCoder().setEscapeWidth(width);
    BlockResult result;
    result.ok = state->entropyCodeBlock(std::span<const int32_t, 3 * kChannel>(quantised.data(), 3 * kChannel),
                                        std::span<uint8_t, EntropyCodingState::kPayloadBytes>(payload.data(),
                                                                                              payload.size()),
                                        n, r, b, quadSilent, result.position, result.differenceCoded,
                                        result.quadLength, rate, version);
    return result;
  }

  std::string bytesAt(uint32_t from, uint32_t count) const { return hex(payload.data() + from, count); }

  // Every byte outside [from, to) still holds the pattern.
  void expectUntouchedOutside(uint32_t from, uint32_t to) const {
    for (uint32_t i = 0; i < payload.size(); ++i) {
      if (i >= from && i < to) continue;
      ASSERT_EQ(payload[i], kPattern) << "byte " << i;
    }
  }
};

// Identical channels make every difference zero, yet the trial is not shorter, so the joint coding
// stays. The pair fills bytes 5 to 11 and the quad run fills 12 to 14.
TEST_F(EntropyCodingStateTest, EqualChannelsStayJointWhenTheTrialIsNotShorter) {
  setChannels({1, 2, 3, 4}, {1, 2, 3, 4}, {0, 0, 1, 0});
  const BlockResult result = code(4, 0, 3, false, 320, 1, 7);
  EXPECT_TRUE(result.ok);
  EXPECT_FALSE(result.differenceCoded);
  EXPECT_EQ(result.position, 12u);
  EXPECT_EQ(result.quadLength, 3u);
  EXPECT_EQ(bytesAt(5, 7), "04 1F FE 0B BE 5D F0");
  EXPECT_EQ(bytesAt(12, 3), "01 EC 6E");
  expectUntouchedOutside(5, 15);
}

// Right differs from left by one at every tenth value, so most differences are zero. The left run
// (20 bytes) plus the difference run (7 bytes) comes to 27, which beats the joint 37.
TEST_F(EntropyCodingStateTest, StrictlyShorterDifferenceCodingIsChosen) {
  std::vector<int32_t> left(40), right(40);
  for (int i = 0; i < 40; ++i) {
    left[i] = (5 * i) % 9 - 4;
    right[i] = left[i] + (i % 10 == 0 ? 1 : 0);
  }
  setChannels(left, right, {});
  const BlockResult result = code(40, 0, 3, true, 320, 1, 7);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.differenceCoded);
  EXPECT_EQ(result.position, 5u + 27);
  EXPECT_EQ(result.quadLength, 0u);
  EXPECT_EQ(bytesAt(5, 20), "04 9F FE 3B E1 4C 6D EF 85 31 B7 BE 14 C6 DE F8 53 1B 7B E1");
  EXPECT_EQ(bytesAt(25, 7), "01 E4 35 5A AD 56 A8");  // on the byte after the left run
  // The trial's bytes come from the scratch buffer; behind them the payload
  // holds only what the joint coding left (its 37 bytes), nothing of the scratch.
  expectUntouchedOutside(5, 5 + 37);
}

TEST_F(EntropyCodingStateTest, ATieKeepsTheJointCoding) {
  // Joint 10 bytes; left 6 + difference 4 bytes.
  setChannels({-4, 4, -3, 5, -5, 1}, {-3, 4, -3, 6, -6, 2}, {});
  const BlockResult result = code(6, 0, 3, true, 320, 1, 7);
  EXPECT_TRUE(result.ok);
  EXPECT_FALSE(result.differenceCoded);
  EXPECT_EQ(result.position, 5u + 10);
}

// The trial is made only when every |right - left| is below 2^W. A difference of +128 passes with
// W = 8 but not with W = 7, −128 fails at W = 7 in both versions, and −127 passes.
TEST_F(EntropyCodingStateTest, TheTrialNeedsEveryDifferenceBelowTwoToTheW) {
  std::mt19937 rng(5);
  std::vector<int32_t> left(400), right(400);
  for (int i = 0; i < 400; ++i) {
    left[i] = static_cast<int32_t>(rng() % 101) - 50;
    right[i] = left[i] + static_cast<int32_t>(rng() % 3) - 1;
  }
  right[17] = left[17] + 128;  // M = 128
  setChannels(left, right, {});
  EXPECT_TRUE(code(400, 0, 0, true, 320, 1, 8).differenceCoded);  // 128 <= 255
  EXPECT_FALSE(code(400, 0, 0, true, 320, 1, 7).differenceCoded);  // M = 2^W: no trial
  right[17] = left[17] - 128;
  setChannels(left, right, {});
  EXPECT_FALSE(code(400, 0, 0, true, 320, 1, 7).differenceCoded);
  EXPECT_FALSE(code(400, 0, 0, true, 320, 0, 7).differenceCoded);  // the legacy coder's W
  right[17] = left[17] - 127;
  setChannels(left, right, {});
  EXPECT_TRUE(code(400, 0, 0, true, 320, 1, 7).differenceCoded);
}

// The call fails at the pair, reports the pair's starting offset as position, and leaves every
// byte from there on unwritten. It also logs an error and posts a message.
TEST_F(EntropyCodingStateTest, FailedJointRunFailsTheBlock) {
  std::vector<int32_t> left(100, 3), right(100, -3);
  setChannels(left, right, {});
  // R + 2 + B leaves a pair room of 4 bytes.
  const BlockResult result = code(100, 0, EntropyCodingState::kPayloadBytes - 6, true, 320, 1, 7);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.position, EntropyCodingState::kPayloadBytes - 4);
  EXPECT_FALSE(result.differenceCoded);
  expectUntouchedOutside(EntropyCodingState::kPayloadBytes - 4, EntropyCodingState::kPayloadBytes);
  EXPECT_GE(log.countLogged(TessaLogger::kError, "Failed to encode symbol"), 1);
  EXPECT_GE(log.countPosted("Bitstream error - decoding failed. Check the log for details"), 1);
}

TEST_F(EntropyCodingStateTest, FailedQuadRunFailsTheBlock) {
  std::mt19937 rng(9);
  std::vector<int32_t> left(200, 0), right(200, 0), quad(200);
  for (auto& q : quad) q = static_cast<int32_t>(rng() % 61) - 30;
  setChannels(left, right, quad);
  // Room is just enough for the pair, so the quad run fails after the pair was written and
  // quadLength stays zero.
  const BlockResult result = code(200, 0, EntropyCodingState::kPayloadBytes - 30, false, 320, 1, 7);
  EXPECT_FALSE(result.ok);
  EXPECT_GT(result.position, EntropyCodingState::kPayloadBytes - 28);  // the pair went in
  EXPECT_EQ(result.quadLength, 0u);
}

TEST_F(EntropyCodingStateTest, AnAbandonedTrialLeavesTheJointCoding) {
  // Difference coding would need more room than the joint coding: its second
  // run fails, and the left run alone must not be taken for a shorter coding.
  std::mt19937 rng(3);
  std::vector<int32_t> left(300), right(300);
  for (int i = 0; i < 300; ++i) {
    left[i] = static_cast<int32_t>(rng() % 201) - 100;
    right[i] = static_cast<int32_t>(rng() % 201) - 100;
  }
  // A separate coder measures the joint run (d0), the left run (d1) and the difference run (d2).
  // The pair is then given d0 + 1 bytes, enough for the joint coding but not for left plus
  // difference.
  std::vector<int32_t> joint = left, difference(300);
  joint.insert(joint.end(), right.begin(), right.end());
  for (int i = 0; i < 300; ++i) difference[i] = right[i] - left[i];
  CodecTestConfig measureLog;
  auto measure = std::make_unique<BlockEntropyCoder>(measureLog.instance());
  measure->setEscapeWidth(8);
  std::vector<uint8_t> scratch(8192);
  const uint32_t d0 = measure->encodeSymbols(joint.data(), 600, scratch.data(), 8192, 320, 1);
  const uint32_t d1 = measure->encodeSymbols(left.data(), 300, scratch.data(), 8192, 320, 1);
  const uint32_t d2 = measure->encodeSymbols(difference.data(), 300, scratch.data(), 8192, 320, 1);
  ASSERT_LT(d1, d0);
  ASSERT_GT(d1 + d2, d0 + 2);

  setChannels(left, right, {});
  const uint32_t pairRoom = d0 + 1;
  // s is the pair's offset, so with R = 0 the B argument is s - 2.
  const uint32_t s = EntropyCodingState::kPayloadBytes - pairRoom;
  const BlockResult result = code(300, 0, s - 2, true, 320, 1, 8);
  EXPECT_TRUE(result.ok);
  EXPECT_FALSE(result.differenceCoded);
  EXPECT_EQ(result.position, s + d0);
  // Decoding the pair from s as joint-coded must give back right, which shows the abandoned trial
  // did not overwrite the joint bytes.
  const auto decoded = StreamDecoder::decodeBody(payload, s, 300, false, true, 320, 1, 8, 16);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.right, right);
}

// Rejected in turn: a zero count, a count of 4097, an offset B beyond the payload and version 4.
TEST_F(EntropyCodingStateTest, RejectsBlocksItCannotCode) {
  bool differenceCoded = false;
  uint32_t position = 0, quadLength = 0;
  auto call = [&](uint32_t n, uint32_t b, int32_t version) {
    return state->entropyCodeBlock(std::span<const int32_t, 3 * kChannel>(quantised.data(), 3 * kChannel),
                                   std::span<uint8_t, EntropyCodingState::kPayloadBytes>(payload.data(), payload.size()),
                                   n, 0, b, false, position, differenceCoded, quadLength, 320, version);
  };
  EXPECT_FALSE(call(0, 3, 1));
  EXPECT_FALSE(call(4097, 3, 1));
  EXPECT_FALSE(call(4, 40000, 1));
  EXPECT_FALSE(call(4, 3, 4));
  // Each rejection happens before anything is written, so position stays 0 and, with an empty
  // exemption, every payload byte keeps the pattern.
  EXPECT_EQ(position, 0u);
  expectUntouchedOutside(0, 0);
}

}  // namespace
