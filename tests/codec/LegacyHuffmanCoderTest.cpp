/*
 * Tests of the legacy Huffman coder cover how counts are scaled into 4-bit histogram entries, the
 * header, and the leaf layout with escape symbols. They also cover the zero-run coding of the quad
 * channel, exact output bytes for fixed inputs, runs dropped whole when they do not fit, and which
 * table limits are accepted. The fixture sets table limit 16 and escape width 8 before each test.
 * block and quadRun return the hex of exactly the bytes that were written. Logged errors are
 * counted through CodecTestConfig.
 */
#include "codec/LegacyHuffmanCoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/support/CodecTestConfig.h"

namespace {

using CodecTest::CodecTestConfig;
using CodecTest::hex;

class LegacyHuffmanCoderTest : public testing::Test {
 protected:
  CodecTestConfig log;
  std::unique_ptr<LegacyHuffmanCoder> coder = std::make_unique<LegacyHuffmanCoder>(log.instance());
  uint8_t out[512] = {};

  void SetUp() override {
    coder->setTableLimit(16);
    coder->setEscapeWidth(8);
  }

  // The coder's return value is the number of bytes written, and only those bytes are rendered.
  std::string block(const std::vector<int32_t>& v, uint32_t room = 512) {
    return hex(out, coder->writeHuffmanBlock(v.data(), static_cast<uint32_t>(v.size()), out, room));
  }
  std::string quadRun(const std::vector<int32_t>& v, uint32_t room = 512) {
    return hex(out, coder->writeHuffmanRunBlock(v.data(), static_cast<uint32_t>(v.size()), out, room));
  }
};

TEST_F(LegacyHuffmanCoderTest, ScalingOfTheCounts) {
  // maxCount 16: s = 960, f = 961; 16 becomes 15 and 1 becomes 0.
  std::vector<int32_t> values(16, 0);
  values.push_back(1);
  values.push_back(-2);
  values.push_back(2);
  block(values);
  EXPECT_EQ(coder->scaledCount(0), 15u);
  EXPECT_EQ(coder->scaledCount(1), 0u);
  EXPECT_EQ(coder->scaledCount(2), 1u);  // 2 x 961 / 1024
  // Counts of at most 15 go out unscaled.
  const std::vector<int32_t> few{0, 0, 0, 1, 1, -5, 15};
  block(few);
  EXPECT_EQ(coder->scaledCount(0), 3u);
  EXPECT_EQ(coder->scaledCount(1), 2u);
  EXPECT_EQ(coder->scaledCount(5), 1u);
  EXPECT_EQ(coder->scaledCount(15), 1u);
  EXPECT_EQ(coder->histogramCounts(), 16u);
  // The factor is s + 1 where that keeps the largest count within 4 bits
  // (maxCount 17: s = 903, and 17 x 904 / 1024 = 15), s where it does not
  // (maxCount 1024: s = 15, and 1024 x 16 / 1024 = 16); each case tells them apart.
  struct Case {
    uint32_t zeros;
    uint32_t ones;
    uint32_t zeroCount;
    uint32_t oneCount;
  };
  // Here s = 15 * 1024 / maxCount. With 17 zeros, s is 903, 17 * 904 / 1024 = 15.008, and the
  // count is 15. With 1024 zeros, s + 1 = 16 would overflow, so 64 ones scale by 15 to 0. With 18
  // zeros, s is 853 and s + 1 = 854 fits, so 6 ones give 5 where 853 would give 4.
  for (const Case c : {Case{17, 0, 15, 0}, Case{1024, 64, 15, 0}, Case{18, 6, 15, 5}}) {
    SCOPED_TRACE(std::to_string(c.zeros) + " zeros, " + std::to_string(c.ones) + " ones");
    std::vector<int32_t> counted(c.zeros, 0);
    counted.insert(counted.end(), c.ones, 1);
    block(counted);
    EXPECT_EQ(coder->scaledCount(0), c.zeroCount);
    EXPECT_EQ(coder->scaledCount(1), c.oneCount);
  }
}

TEST_F(LegacyHuffmanCoderTest, HeaderAndLeavesOfASmallRange) {
  // Values in -3..3 with a count for 3: K = 4, header 4 + 16 bits, magnitudes
  // 4 to 16 and the escapes as weight-1 leaves ahead of leaf 0.
  const std::vector<int32_t> values{0, 1, -1, 2, -3, 3, 0};
  const std::string bytes = block(values);
  EXPECT_EQ(bytes.substr(0, 7), "32 21 2");  // K - 1 = 3, counts 2, 2, 1, 2
  EXPECT_EQ(coder->histogramCounts(), 4u);
  // The 35 leaves are magnitudes 4 to 16 with both signs, the escapes ±17, and 0 with ±1, ±2 and
  // ±3.
  ASSERT_EQ(coder->leafCount(), 2u * 16 + 3);
  uint32_t at = 0;
  for (int32_t v = 4; v <= 16; ++v) {
    EXPECT_EQ(coder->node(at).symbol, v);
    EXPECT_EQ(coder->node(at + 1).symbol, -v);
    EXPECT_EQ(coder->leafWeight(at), 1u);
    at += 2;
  }
  EXPECT_EQ(coder->node(at).symbol, 17);
  EXPECT_EQ(coder->node(at + 1).symbol, -17);
  EXPECT_EQ(coder->node(at + 2).symbol, 0);
  // The sent counts weigh far more than the weight-1 leaves of unseen magnitudes, yet every symbol
  // from -17 to 17 still gets a code.
  EXPECT_EQ(coder->leafWeight(at + 2), 4000u);
  EXPECT_EQ(coder->node(at + 3).symbol, 1);
  EXPECT_EQ(coder->leafWeight(at + 3), 2000u);
  for (int32_t v = -17; v <= 17; ++v) EXPECT_NE(coder->codeOf(v).length, 0u) << v;
}

TEST_F(LegacyHuffmanCoderTest, CountsAboveTheLimitEnterMaxCountOnly) {
  coder->setTableLimit(4);
  std::vector<int32_t> values(32, 7);  // magnitude 7 > H: counted, never sent
  values.insert(values.end(), 16, 1);
  values.push_back(0);
  block(values);
  // maxCount 32: s = 480, f = 480 (32 x 481 / 1024 = 15.03), 16 -> 7, 1 -> 0.
  EXPECT_EQ(coder->scaledCount(1), 7u);
  EXPECT_EQ(coder->scaledCount(0), 0u);
  // Magnitude 7 raises maxCount to 32 but is not sent. The largest sent magnitude is 1, so the
  // histogram holds 2 entries.
  EXPECT_EQ(coder->histogramCounts(), 2u);  // N = min(H + 1, 16) = 5
}

TEST_F(LegacyHuffmanCoderTest, QuadRunOfZeros) {
  EXPECT_EQ(quadRun(std::vector<int32_t>(408, 0)), "0F FF DF F7 EF 00");
}

TEST_F(LegacyHuffmanCoderTest, QuadRunPrefixExample) {
  EXPECT_EQ(quadRun({0, 0, 0, 0, 5}), "54 00 00 1E 98");
}

TEST_F(LegacyHuffmanCoderTest, BlockWithEscapes) {
  EXPECT_EQ(block({0, 1, -1, 2, -3, 17, -17, 200, -300, 0, 0, 3, 16, -16, 1}),
            "33 31 2E 93 72 21 19 18 8C 8B 22 46 59 EA 41 21 A0");
}

TEST_F(LegacyHuffmanCoderTest, EmptyRunIsTheHeaderByte) {
  // Even with nothing to code, the header byte 0 is written over the prefilled 0xEE.
  out[0] = 0xEE;
  EXPECT_EQ(coder->writeHuffmanBlock(nullptr, 0, out, 512), 1u);
  EXPECT_EQ(out[0], 0x00);
}

TEST_F(LegacyHuffmanCoderTest, ARunThatDoesNotFitIsDroppedWhole) {
  const std::vector<int32_t> values{0, 1, -1, 2, -3, 17, -17, 200, -300, 0, 0, 3, 16, -16, 1};  // 17 bytes
  // A run that needs 17 bytes returns 0 at each smaller room, and nothing from offset room onward
  // is touched.
  for (uint32_t room : {16u, 3u, 1u, 0u}) {
    SCOPED_TRACE(room);
    std::fill(std::begin(out), std::end(out), 0xEE);
    const uint32_t n = coder->writeHuffmanBlock(values.data(), 15, out, room);
    EXPECT_EQ(n, 0u);
    for (uint32_t i = room; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xEE) << i;
  }
  std::fill(std::begin(out), std::end(out), 0xEE);
  // 131 bits round up to exactly 17 bytes, which fits.
  EXPECT_EQ(coder->writeHuffmanBlock(values.data(), 15, out, 17), 17u);  // 131 bits
  EXPECT_EQ(log.countLogged(TessaLogger::kError, "Huff resulted in too many bytes, 17 / 16"), 1);
  EXPECT_EQ(log.countLogged(TessaLogger::kError, "Huff resulted in too many bytes, 17 / 0"), 1);
}

TEST_F(LegacyHuffmanCoderTest, EveryValueHasACodeUpTo128) {
  // For each limit from 1 to 128, the run includes -h-1 and h+1, so the escapes must get codes as
  // well.
  for (int32_t h : {1, 2, 4, 8, 16, 32, 64, 128}) {
    SCOPED_TRACE(h);
    coder->setTableLimit(h);
    std::vector<int32_t> values;
    for (int32_t v = -h - 1; v <= h + 1; ++v) values.push_back(v);
    EXPECT_GT(coder->writeHuffmanBlock(values.data(), static_cast<uint32_t>(values.size()), out, sizeof out), 0u);
    for (int32_t v = -h - 1; v <= h + 1; ++v) ASSERT_NE(coder->codeOf(v).length, 0u) << v;
  }
}

TEST(LegacyHuffmanCoderLimit, TableLimit256FailsEveryRun) {
  CodecTestConfig log;
  auto coder = std::make_unique<LegacyHuffmanCoder>(log.instance());
  coder->setTableLimit(256);
  coder->setEscapeWidth(9);
  uint8_t out[64];
  // Each of the three calls at limit 256 returns 0 bytes. The log counts are checked per message
  // text.
  const std::vector<int32_t> k1{0, 0, 0};          // K 1: silent
  const std::vector<int32_t> k2{0, 1, -1};         // K 2: silent
  const std::vector<int32_t> k3{0, 1, 2, 2, 300};  // K 3: logged
  EXPECT_EQ(coder->writeHuffmanBlock(k1.data(), 3, out, sizeof out), 0u);
  EXPECT_EQ(coder->writeHuffmanRunBlock(k2.data(), 3, out, sizeof out), 0u);
  EXPECT_EQ(coder->writeHuffmanBlock(k3.data(), 5, out, sizeof out), 0u);
  EXPECT_EQ(log.countLogged(TessaLogger::kError, "SortedList exceeded capacity"), 1);
  EXPECT_EQ(log.countLogged(TessaLogger::kError, "Failed to write histogram, discarding data blok"), 2);
  EXPECT_EQ(log.countLogged(TessaLogger::kError, "Failed to write histogram, discarding data block"), 1);
}

TEST(LegacyHuffmanCoderLimit, LimitsThatWouldOverrunThePoolAreRejected) {
  CodecTestConfig log;
  auto coder = std::make_unique<LegacyHuffmanCoder>(log.instance());
  coder->setTableLimit(128);
  // 180 through 254 and -1 are rejected and the previous limit is kept, while 179 and 255 are
  // accepted. At 179 the escapes are ±180, one past the limit.
  for (int32_t bad : {180, 200, 254, -1}) coder->setTableLimit(bad);
  EXPECT_EQ(coder->tableLimit(), 128);
  coder->setTableLimit(179);
  EXPECT_EQ(coder->tableLimit(), 179);
  EXPECT_EQ(coder->positiveEscape(), 180);
  EXPECT_EQ(coder->negativeEscape(), -180);
  coder->setTableLimit(255);
  EXPECT_EQ(coder->tableLimit(), 255);
  EXPECT_EQ(log.countLogged(TessaLogger::kError, "Legacy table limit 200 rejected, keeping 128"), 1);
}

}  // namespace
