/*
 * Tests the Huffman side of entropy coding. HuffmanBinLayout::compute(rate) splits magnitudes 0 to
 * 254 into bins: single values up to a threshold, then bins whose widths grow 2, 3, 5, 8, and so
 * on. Rates below 320, including negative ones, all give threshold 2.
 * BlockEntropyCoder::buildTable counts values into bins, scales the counts to the given weight
 * bits and writes them as a header. It then builds leaves (+m before -m), each with a weight, and
 * assigns codes. Symbols without a leaf report code length 0.
 */
#include "codec/HuffmanCodeBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/BlockEntropyCoder.h"
#include "codec/support/CodecTestConfig.h"

namespace {

using CodecTest::CodecTestConfig;

std::string codeText(const CodeTableEntry& entry) {
  std::string s;
  // The code is printed most significant bit first, one character per bit of length.
  for (uint32_t i = entry.length; i > 0; --i) s += ((entry.code >> (i - 1)) & 1) ? '1' : '0';
  return s;
}

std::string layoutText(int32_t rate) {
  HuffmanBinLayout layout;
  layout.compute(rate);
  std::string s;
  for (uint32_t b = 0; b < layout.count; ++b) {
    const uint32_t first = layout.first[b];
    // The last bin's nominal width runs past 254, so its end is clamped for printing.
    const uint32_t last = std::min(first + layout.width[b] - 1, 254u);
    if (!s.empty()) s += ", ";
    s += std::to_string(first);
    if (last != first) {
      s += '-';
      s += std::to_string(last);
    }
  }
  return s;
}

TEST(HuffmanBinLayout, LayoutsForRates) {
  struct Case {
    int32_t rate;
    uint32_t threshold;
    uint32_t bins;
    const char* layout;
  };
  const Case cases[] = {
      {0, 2, 13, "0, 1, 2, 3-4, 5-7, 8-12, 13-20, 21-33, 34-54, 55-88, 89-143, 144-232, 233-254"},
      {319, 2, 13, "0, 1, 2, 3-4, 5-7, 8-12, 13-20, 21-33, 34-54, 55-88, 89-143, 144-232, 233-254"},
      {-1, 2, 13, "0, 1, 2, 3-4, 5-7, 8-12, 13-20, 21-33, 34-54, 55-88, 89-143, 144-232, 233-254"},
      {-100000, 2, 13, "0, 1, 2, 3-4, 5-7, 8-12, 13-20, 21-33, 34-54, 55-88, 89-143, 144-232, 233-254"},
      {320, 3, 14, "0, 1, 2, 3, 4-5, 6-8, 9-13, 14-21, 22-34, 35-55, 56-89, 90-144, 145-233, 234-254"},
      {512, 6, 17,
       "0, 1, 2, 3, 4, 5, 6, 7-8, 9-11, 12-16, 17-24, 25-37, 38-58, 59-92, 93-147, 148-236, 237-254"},
      {800, 10, 21,
       "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11-12, 13-15, 16-20, 21-28, 29-41, 42-62, 63-96, 97-151, 152-240, "
       "241-254"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    HuffmanBinLayout layout;
    layout.compute(c.rate);
    EXPECT_EQ(layout.threshold, c.threshold);
    EXPECT_EQ(layout.count, c.bins);
    EXPECT_EQ(layoutText(c.rate), c.layout);
  }
  HuffmanBinLayout layout;
  layout.compute(0);
  // With 233 + 144 − 1 = 376, the stored width overshoots 254, which is why printing clamps it.
  EXPECT_EQ(layout.width[12], 144u);  // the last bin keeps its nominal width
}

class HuffmanCodeBuilderTest : public testing::Test {
 protected:
  CodecTestConfig log;
  std::unique_ptr<BlockEntropyCoder> coder = std::make_unique<BlockEntropyCoder>(log.instance());
  uint8_t out[64] = {};
};

// Only bin 0 is filled, so the table has just the zero leaf and symbol 256, with one-bit codes 1
// and 0.
TEST_F(HuffmanCodeBuilderTest, AllZerosGivesTheTwoLeafCode) {
  const std::vector<int32_t> zeros(2040, 0);
  ASSERT_TRUE(coder->buildTable(zeros.data(), 2040, out, sizeof out, 320, 3));
  EXPECT_EQ(coder->lastBin(), 0u);
  EXPECT_EQ(coder->scaleFactor(), 3u);
  EXPECT_EQ(coder->scaledBin(0), 6u);
  EXPECT_EQ(coder->headerBits(), 14u);
  // 0000 0000 110 000
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0xC0);
  ASSERT_EQ(coder->leafCount(), 2u);
  EXPECT_EQ(coder->node(0).symbol, 256);
  EXPECT_EQ(coder->leafWeight(0), 1u);
  EXPECT_EQ(coder->node(1).symbol, 0);
  EXPECT_EQ(coder->leafWeight(1), 11264u);
  EXPECT_EQ(codeText(coder->codeOf(256)), "0");
  EXPECT_EQ(codeText(coder->codeOf(0)), "1");
  EXPECT_EQ(coder->codeOf(255).length, 0u);  // no escape leaves
  EXPECT_EQ(coder->codeOf(-255).length, 0u);
  EXPECT_EQ(coder->codeOf(1).length, 0u);
}

// Every value is 255 or more in magnitude, so bin 0 stays empty and the leaves are the two escape
// symbols plus 256.
TEST_F(HuffmanCodeBuilderTest, AllEscapesSendAnEmptyBinZero) {
  const std::vector<int32_t> escapes{255, -300, 1000, INT32_MIN};
  ASSERT_TRUE(coder->buildTable(escapes.data(), 4, out, sizeof out, 320, 3));
  EXPECT_EQ(coder->lastBin(), 0u);
  EXPECT_EQ(coder->scaledBin(0), 0u);
  // scale 7167 / 4 = 1791; 1791 * 4 / 1024 + 1 = 7.
  EXPECT_EQ(coder->scaledEscape(), 7u);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x1C);  // 000 then 111, then padding
  ASSERT_EQ(coder->leafCount(), 3u);
  EXPECT_EQ(coder->node(0).symbol, 255);
  EXPECT_EQ(coder->node(1).symbol, -255);
  EXPECT_EQ(coder->node(2).symbol, 256);
  // 1024 × 7 − 512 = 6656.
  EXPECT_EQ(coder->leafWeight(0), 1024u * 7 - 512);
  EXPECT_EQ(coder->codeOf(0).length, 0u);
}

TEST_F(HuffmanCodeBuilderTest, LargeCountsSendEveryNonEmptyBinAsOne) {
  struct Case {
    uint32_t weightBits;
    uint32_t zeros;
    uint32_t expected;
  };
  // With w weight bits, bin 0 stays at the top value 2^w − 1 up to a count of 1024 × (2^w − 1) −
  // 1, and from that count on it is sent as 1. That boundary is 7168 for w = 3 and 15360 for w =
  // 4.
  const Case cases[] = {{3, 7167, 7}, {3, 7168, 1}, {4, 15359, 15}, {4, 15360, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zeros);
    std::vector<int32_t> values(c.zeros, 0);
    values.push_back(3);
    ASSERT_TRUE(coder->buildTable(values.data(), static_cast<uint32_t>(values.size()), out, sizeof out, 0, c.weightBits));
    EXPECT_EQ(coder->scaledBin(0), c.expected);
    EXPECT_EQ(coder->scaledBin(3), 1u);
  }
}

TEST_F(HuffmanCodeBuilderTest, InterpolatedWeightsLeafOrderAndTies) {
  const std::vector<int32_t> values{0,  1,   -2, 3,   -4, 5, -6, 7, -8, 9, -10, 12,
                                    -15, 20, -25, 33, -40, 0, 0,  1,  -1, 2};
  // Magnitudes reach 40, which lies in bin 8 (34–54) at rate 100, so leaves run to magnitude 54.
  // Inside each bin the weights are interpolated per magnitude.
  ASSERT_TRUE(coder->buildTable(values.data(), static_cast<uint32_t>(values.size()), out, sizeof out, 100, 3));
  EXPECT_EQ(coder->lastBin(), 8u);
  EXPECT_EQ(coder->scaleFactor(), 1791u);
  const uint32_t scaled[] = {6, 6, 4, 4, 6, 7, 4, 4, 2};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(coder->scaledBin(i), scaled[i]) << i;
  // Leaves: 256, 0, then +m before -m by rising magnitude up to 54.
  ASSERT_EQ(coder->leafCount(), 2u + 2 * 54);
  EXPECT_EQ(coder->node(0).symbol, 256);
  EXPECT_EQ(coder->node(1).symbol, 0);
  for (int32_t m = 1; m <= 54; ++m) {
    EXPECT_EQ(coder->node(2 * m).symbol, m);
    EXPECT_EQ(coder->node(2 * m + 1).symbol, -m);
    EXPECT_EQ(coder->leafWeight(2 * m), coder->leafWeight(2 * m + 1));
  }
  auto weightOf = [&](int32_t m) { return coder->leafWeight(2 * m); };
  EXPECT_EQ(weightOf(3), 1834u);
  EXPECT_EQ(weightOf(4), 1834u);
  EXPECT_EQ(weightOf(5), 1835u);
  EXPECT_EQ(weightOf(6), 1856u);
  EXPECT_EQ(weightOf(7), 1835u);
  // Equal weights: the leaf inserted first takes the 0 branch of their parent,
  // so +m and -m differ only in their last bit.
  const CodeTableEntry plus = coder->codeOf(3);
  const CodeTableEntry minus = coder->codeOf(-3);
  ASSERT_EQ(plus.length, minus.length);
  EXPECT_EQ(plus.code + 1, minus.code);
  // 55 lies past the last non-empty bin and gets no leaf.
  EXPECT_EQ(coder->codeOf(55).length, 0u);  // above the last non-empty bin
}

TEST(HuffmanCodeBuilderCapacity, FailureLogsAndKeepsThePreviousTable) {
  CodecTestConfig log;
  // The sorted list holds at most 8 entries.
  auto builder = std::make_unique<HuffmanCodeBuilder<8, 16>>(log.instance());
  uint8_t out[16];
  const std::vector<int32_t> small{0, 0, 1};  // 256, 0, +1, -1: four leaves fit
  ASSERT_TRUE(builder->buildTable(small.data(), 3, out, sizeof out, 0, 3));
  const CodeTableEntry one = builder->codeOf(1);
  ASSERT_NE(one.length, 0u);
  // 256, 0 and six pairs would need 14 list entries.
  const std::vector<int32_t> wide{0, 1, 2, 3, 4, 5, 6, 7};
  // Building still returns true, but the leaf list overflows, so the old codes stay: +1 keeps its
  // code and +3 has none. The error is logged exactly once.
  EXPECT_TRUE(builder->buildTable(wide.data(), 8, out, sizeof out, 0, 3));  // the header still goes out
  EXPECT_EQ(builder->codeOf(1).code, one.code);
  EXPECT_EQ(builder->codeOf(1).length, one.length);
  EXPECT_EQ(builder->codeOf(3).length, 0u);
  EXPECT_EQ(log.countLogged(TessaLogger::kError, "SortedList exceeded capacity"), 1);
}

}  // namespace
