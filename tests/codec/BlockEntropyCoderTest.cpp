#include "codec/BlockEntropyCoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/support/CodecTestConfig.h"

namespace {

using CodecTest::CodecTestConfig;
using CodecTest::hex;

std::string codeText(const CodeTableEntry& entry) {
  std::string s;
  for (uint32_t i = entry.length; i > 0; --i) s += ((entry.code >> (i - 1)) & 1) ? '1' : '0';
  return s;
}

// The run's bits as text, for the cases that are easier to read that way.
std::string bitText(const uint8_t* data, uint64_t from, uint64_t to) {
  std::string s;
  for (uint64_t k = from; k < to; ++k) s += ((data[k / 8] >> (7 - k % 8)) & 1) ? '1' : '0';
  return s;
}

class BlockEntropyCoderTest : public testing::Test {
 protected:
  CodecTestConfig log;
  std::unique_ptr<BlockEntropyCoder> coder = std::make_unique<BlockEntropyCoder>(log.instance());
  uint8_t out[256] = {};

  std::string run(const std::vector<int32_t>& values, int32_t rate, int32_t version, uint32_t width,
                  uint32_t room = 256) {
    coder->setEscapeWidth(width);
    const uint32_t n = coder->encodeSymbols(values.data(), static_cast<uint32_t>(values.size()), out, room, rate, version);
    return hex(out, n);
  }
};

TEST_F(BlockEntropyCoderTest, ZerosTakeTheLongestZeroRunsFirst) {
  const std::vector<int32_t> zeros(2040, 0);
  EXPECT_EQ(run(zeros, 320, 1, 7), "00 C1 FF E7 FC F9 70");
  EXPECT_EQ(coder->bitsWritten(), 52u);
  EXPECT_EQ(run(zeros, 320, 2, 7), "00 C1 FF E7 FC F9 70");
  EXPECT_EQ(run(zeros, 320, 3, 7), "00 E0 7F F9 FF 3E 5C");
  EXPECT_EQ(coder->bitsWritten(), 54u);
  EXPECT_EQ(coder->scaledBin(0), 14u);
}

TEST_F(BlockEntropyCoderTest, CodesEscapesAndAShortZeroRun) {
  const std::vector<int32_t> values{3, -1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 300, -300, 255, 1, 0, -2};
  EXPECT_EQ(run(values, 576, 1, 10), "03 E9 16 5A 15 2B A5 81 2C 73 FC EC");
  EXPECT_EQ(coder->bitsWritten(), 95u);
  EXPECT_EQ(coder->lastBin(), 3u);
  const uint32_t scaled[] = {7, 2, 2, 1};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(coder->scaledBin(i), scaled[i]);
  EXPECT_EQ(coder->scaledEscape(), 3u);
  const std::pair<int32_t, const char*> codes[] = {
      {0, "1"},    {-255, "000"}, {-3, "00100"}, {256, "001010"}, {3, "001011"},
      {1, "0011"}, {-1, "0100"},  {2, "0101"},   {-2, "0110"},    {255, "0111"},
  };
  for (const auto& [symbol, code] : codes) EXPECT_EQ(codeText(coder->codeOf(symbol)), code) << symbol;
}

TEST_F(BlockEntropyCoderTest, InterpolatedCodeOfALowRate) {
  const std::vector<int32_t> values{0,  1,   -2, 3,   -4, 5, -6, 7, -8, 9, -10, 12,
                                    -15, 20, -25, 33, -40, 0, 0,  1,  -1, 2};
  EXPECT_EQ(run(values, 100, 1, 7), "08 DA 4D E4 42 E0 08 A6 5A 3C E2 16 1A C4 C6 3C 7A 2B 73 7E");
  EXPECT_EQ(coder->bitsWritten(), 159u);
}

TEST_F(BlockEntropyCoderTest, ZeroRunChoiceByCodeLengths) {
  // 52 zeros with 2, -3, 2, -1, 3 give L0 = 1 and L256 = 6 at rate 0 (c = 3);
  // only the counts matter, so the zeros can be arranged into any runs.
  struct Case {
    uint32_t run;
    const char* zeros;  // the coding of the leading run: z = code of 0, R = code of 256
  };
  const Case cases[] = {
      {4, "zzzz"},          // below 5: single zeros
      {5, "zzzzz"},         // F 5, k 0: 6 + 0 + 1 = 7 bits > 5
      {7, "zzzzzzz"},       // 5 as single zeros, then a new run of 2
      {12, "R10zzzz"},      // F 8, k 1: 8 bits is not more than 8; then a new run of 4
      {13, "R110"},         // F 13, k 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    std::vector<int32_t> values(c.run, 0);
    values.insert(values.end(), {2, -3, 2, -1, 3});
    values.insert(values.end(), 52 - c.run, 0);  // a run that reaches the end of the array
    coder->setEscapeWidth(7);
    const uint32_t n = coder->encodeSymbols(values.data(), static_cast<uint32_t>(values.size()), out, sizeof out, 0, 1);
    ASSERT_GT(n, 0u);
    ASSERT_EQ(coder->codeOf(0).length, 1u);
    ASSERT_EQ(coder->codeOf(256).length, 6u);
    const std::string z = codeText(coder->codeOf(0));
    const std::string r = codeText(coder->codeOf(256));
    std::string expected;
    for (const char* p = c.zeros; *p; ++p) expected += *p == 'z' ? z : *p == 'R' ? r : std::string(1, *p);
    for (int32_t v : {2, -3, 2, -1, 3}) expected += codeText(coder->codeOf(v));
    const uint64_t header = coder->headerBits();
    EXPECT_EQ(bitText(out, header, header + expected.size()), expected);
    if (c.run == 13) {
      // The trailing 39 zeros: F 34 (k 4), then 5 as single zeros; nothing after.
      expected += r + "11110" + z + z + z + z + z;
      EXPECT_EQ(coder->bitsWritten(), header + expected.size());
      EXPECT_EQ(bitText(out, header, header + expected.size()), expected);
    }
  }
}

TEST_F(BlockEntropyCoderTest, EscapesCarryTheLowBitsOfTheMagnitude) {
  // 300 and -300 with W = 10; 255 is always an escape; INT32_MIN too.
  const std::vector<int32_t> values{300, -300, 255, -255, INT32_MIN, 254, -254};
  coder->setEscapeWidth(10);
  const uint32_t n = coder->encodeSymbols(values.data(), 7, out, sizeof out, 320, 1);
  ASSERT_GT(n, 0u);
  const std::string plus = codeText(coder->codeOf(255));
  const std::string minus = codeText(coder->codeOf(-255));
  ASSERT_FALSE(plus.empty());
  ASSERT_FALSE(minus.empty());
  ASSERT_FALSE(codeText(coder->codeOf(254)).empty());
  const std::string expected = plus + "0100101100" + minus + "0100101100" + plus + "0011111111" + minus +
                               "0011111111" + minus + "0000000000" + codeText(coder->codeOf(254)) +
                               codeText(coder->codeOf(-254));
  const uint64_t header = coder->headerBits();
  EXPECT_EQ(bitText(out, header, header + expected.size()), expected);
}

TEST_F(BlockEntropyCoderTest, ASymbolThatWouldReachTheRoomFailsTheRun) {
  const std::vector<int32_t> values{3, -1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 300, -300, 255, 1, 0, -2};
  coder->setEscapeWidth(10);
  // 95 bits: a room of 12 bytes holds at most 95 bits, 11 bytes at most 87.
  std::fill(std::begin(out), std::end(out), 0xEE);
  EXPECT_EQ(coder->encodeSymbols(values.data(), 17, out, 12, 576, 1), 12u);
  std::fill(std::begin(out), std::end(out), 0xEE);
  EXPECT_EQ(coder->encodeSymbols(values.data(), 17, out, 11, 576, 1), 0u);
  for (uint32_t i = 11; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xEE) << i;
  // The header alone (8 + 5 x 3 bits) does not fit 2 bytes: nothing is written.
  std::fill(std::begin(out), std::end(out), 0xEE);
  EXPECT_EQ(coder->encodeSymbols(values.data(), 17, out, 2, 576, 1), 0u);
  for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
  EXPECT_EQ(log.countLogged(TessaLogger::kError, "Failed to encode symbol"), 2);
  EXPECT_EQ(log.countPosted("Bitstream error - decoding failed. Check the log for details"), 2);
}

TEST_F(BlockEntropyCoderTest, EmptyRunWritesNothing) {
  out[0] = 0xEE;
  EXPECT_EQ(coder->encodeSymbols(nullptr, 0, out, sizeof out, 320, 1), 0u);
  EXPECT_EQ(out[0], 0xEE);
}

TEST_F(BlockEntropyCoderTest, EscapeWidthAboveThirtyTwoIsRejected) {
  coder->setEscapeWidth(9);
  coder->setEscapeWidth(33);
  EXPECT_EQ(coder->escapeWidth(), 9u);
}

}  // namespace
