/*
 * Checks how RdsBitExtractor turns RDS frames, or decisions fed in directly, into short byte
 * sections, one per block. Decisions go in through addDecision, or come from frames through
 * extract or applyMatchedFilter, and finishBlock writes the section into the fixture's 16-byte
 * buffer. Besides the bytes, the tests read the running state: pairing offset, shift count, loop
 * phases and smoothed power. Clean biphase runs must give the sent bits back at one fixed delay,
 * and their sections must match a golden file byte for byte.
 */
#include "codec/RdsBitExtractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/support/BiphaseSignal.h"
#include "codec/support/CodecTestConfig.h"
#include "codec/support/StreamDecoder.h"

namespace {

using CodecTest::BiphaseSignal;
using CodecTest::CodecTestConfig;
using CodecTest::hex;
using CodecTest::RdsFrame;

// Frames per block: at 192 kHz, 192000 / 2040 gives 94 whole blocks per second, and 6 seconds give
// 564 blocks.
constexpr uint32_t kBlock = 2040;
constexpr float kIncrement192k = 1187.5f / 192000.0f;

class RdsBitExtractorTest : public testing::Test {
 protected:
  CodecTestConfig log;
  // Built from the fixture's instance, so its warnings reach the logger that countLogged reads.
  std::unique_ptr<RdsBitExtractor> extractor = std::make_unique<RdsBitExtractor>(log.instance());
  // Room for the longest section these tests make: 11 bytes for 63 data bits.
  uint8_t out[16] = {};

  // Each test starts at the 192 kHz step; PhaseNextToOneWrapsToZero sets its own step afterwards.
  void SetUp() override { extractor->setNominalIncrement(kIncrement192k); }

  // Skips the matched filter and feeds the decisions straight in, then closes the block. The
  // section stays in out, so tests can check single bytes after reading the hex.
  std::string finishWith(const std::vector<uint32_t>& decisions) {
    for (uint32_t d : decisions) extractor->addDecision(d);
    const int32_t n = extractor->finishBlock(out);
    return hex(out, static_cast<size_t>(n));
  }
};

TEST_F(RdsBitExtractorTest, SilenceGivesEmptySectionsWhilePhaseAdvances) {
  const std::vector<RdsFrame> silence(kBlock, RdsFrame{});
  // Four silent blocks in a row: the first byte stays 00, while the last two bytes change from one
  // block to the next as the clock phase moves on.
  const char* expected[] = {"00 7F 96", "00 1D 96", "00 BB 97", "00 59 97"};
  for (const char* section : expected) {
    const int32_t n = extractor->extract(silence.data(), kBlock, out);
    EXPECT_EQ(hex(out, static_cast<size_t>(n)), section);
  }
  // Zero frames carry no power, so the smoothed value stays exactly zero.
  EXPECT_EQ(extractor->smoothedPower(), 0.0f);
}

TEST_F(RdsBitExtractorTest, SectionLengthFollowsTheDataBits) {
  struct Case {
    uint32_t decisions;
    uint32_t bits;
    bool pending;
    int32_t bytes;
  };
  // Each case: decisions fed, data bits expected, whether one decision stays pending, and section
  // bytes. Every case fits 3 + ceil(bits / 8), e.g. 13 bits give 3 + 2 = 5. 17 decisions make 8
  // pairs and leave 1 pending. 200 decisions yield only 63 bits and leave nothing pending.
  const Case cases[] = {{0, 0, false, 3}, {1, 0, true, 3}, {2, 1, false, 4}, {17, 8, true, 4},
                        {18, 9, false, 5}, {25, 12, true, 5}, {26, 13, false, 5}, {200, 63, false, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decisions);
    // A pending decision from the previous case would shift every pair of this one.
    extractor->clearRunningState();
    std::vector<uint32_t> decisions;
    // The pattern 1,1,0,0,0,0 repeats, so both decisions of a pair always agree and bit i must
    // equal decision 2i.
    for (uint32_t i = 0; i < c.decisions; ++i) decisions.push_back((i / 2) % 3 == 0 ? 1u : 0u);  // pairs agree
    for (uint32_t d : decisions) extractor->addDecision(d);
    EXPECT_EQ(extractor->finishBlock(out), c.bytes);
    const auto section = StreamDecoder::decodeRdsSection(std::span<const uint8_t>(out, static_cast<size_t>(c.bytes)));
    EXPECT_EQ(section.dataBits, c.bits);
    EXPECT_EQ(section.pending, c.pending);
    // A leftover odd decision stays counted and waits for the next block.
    EXPECT_EQ(extractor->decisionCount(), c.pending ? 1u : 0u);
    EXPECT_EQ(extractor->pairingOffset(), 0u);
    for (uint32_t i = 0; i < section.dataBits; ++i) ASSERT_EQ(section.bits[i], decisions[2 * i]) << i;
  }
}

TEST_F(RdsBitExtractorTest, PairingRuleAndShiftWarning) {
  // B 0 and 1 keep the offset; B 2 with an equal first pair gives 0; B 3 with
  // the second pair equal and the first not gives 1.
  EXPECT_EQ(finishWith({}).substr(0, 2), "00");
  EXPECT_EQ(extractor->pairingOffset(), 0u);
  // One agreeing pair yields one bit, carried in the top bit of byte 3.
  finishWith({1, 1});
  EXPECT_EQ(extractor->pairingOffset(), 0u);
  EXPECT_EQ(out[3], 0x80);
  // The first pair (0,1) disagrees and the second (1,1) agrees, so the offset moves to 1 and the
  // first byte changes from 00 to 01.
  EXPECT_EQ(finishWith({0, 1, 1}).substr(0, 2), "01");
  EXPECT_EQ(extractor->pairingOffset(), 1u);
  EXPECT_EQ(out[3], 0x80);  // d[1]: the first decision is skipped
  EXPECT_EQ(extractor->shiftCount(), 1u);
  // A block with one decision keeps offset 1 and counts toward the warning.
  finishWith({});
  extractor->clearRunningState();
  EXPECT_EQ(extractor->shiftCount(), 2u);
  for (int i = 0; i < 6; ++i) finishWith({0, 1, 1});  // blocks 3 to 8 with offset 1
  EXPECT_EQ(extractor->shiftCount(), 8u);
  // Eight shifted blocks in a row log the warning only twice, at the 7th and 8th.
  EXPECT_EQ(log.countLogged(TessaLogger::kWarning, "RDS encoder: bits shifted"), 2);  // the 7th and 8th
}

TEST_F(RdsBitExtractorTest, PhaseNextToOneWrapsToZero) {
  // Fresh phases give p = 0.125, so q = frac(C + 1.125).
  extractor->setNominalIncrement(0.8749999f);  // q within half of 1/65536 of 1
  finishWith({});
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0x00);
  // Here q = 0.99999, and 0.99999 × 65536 = 65535.34 rounds to 65535, which is FFFF.
  extractor->setNominalIncrement(0.87499f);
  finishWith({});
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0xFF);
}

TEST_F(RdsBitExtractorTest, NegativeZeroTemplateValueClosesAHalfBit) {
  // A positive template value closes nothing.
  extractor->applyMatchedFilter(1.0f, 0.5f);
  EXPECT_EQ(extractor->decisionCount(), 0u);
  // Negative zero must count like a sign change and close the half-bit.
  extractor->applyMatchedFilter(1.0f, -0.0f);
  ASSERT_EQ(extractor->decisionCount(), 1u);
  finishWith({});
  EXPECT_EQ(out[0] & 0x80, 0x80);  // the single decision (1) is carried
}

TEST_F(RdsBitExtractorTest, ClearRunningStateDropsDecisionsAndKeepsTheClock) {
  BiphaseSignal signal(1);
  std::vector<RdsFrame> frames(kBlock);
  // Forty blocks of a seeded signal give the loops and counters values that differ from their
  // start.
  for (int i = 0; i < 40; ++i) {
    signal.next(frames.data(), kBlock);
    extractor->extract(frames.data(), kBlock, out);
  }
  // Leaves a decision pending, so that clearing has something to drop.
  extractor->addDecision(1);
  const float f = extractor->bitLoopPhase();
  const float g = extractor->doubleLoopPhase();
  const uint32_t offset = extractor->pairingOffset();
  const uint32_t shifts = extractor->shiftCount();
  extractor->clearRunningState();
  EXPECT_EQ(extractor->decisionCount(), 0u);
  EXPECT_EQ(extractor->bitLoopPhase(), f);
  EXPECT_EQ(extractor->doubleLoopPhase(), g);
  EXPECT_EQ(extractor->pairingOffset(), offset);
  EXPECT_EQ(extractor->shiftCount(), shifts);
  // The next section starts afresh: with no frames, nothing to send, nothing pending.
  EXPECT_EQ(extractor->extract(frames.data(), 0, out), 3);
  EXPECT_EQ(out[0] & 0xBF, 0);
}

// Runs the biphase signal for `blocks` blocks and returns every section.
std::vector<std::vector<uint8_t>> runBiphase(RdsBitExtractor& extractor, BiphaseSignal& signal, int blocks,
                                             std::vector<float>* powers = nullptr,
                                             std::vector<uint32_t>* offsets = nullptr) {
  std::vector<std::vector<uint8_t>> sections;
  std::vector<RdsFrame> frames(kBlock);
  uint8_t out[16];
  for (int b = 0; b < blocks; ++b) {
    signal.next(frames.data(), kBlock);
    // The increment is set again before every block, so each block starts from the same nominal
    // step.
    extractor.setNominalIncrement(kIncrement192k);
    const int32_t n = extractor.extract(frames.data(), kBlock, out);
    // Copied out because out is reused by the next block.
    sections.emplace_back(out, out + n);
    if (powers) powers->push_back(extractor.smoothedPower());
    if (offsets) offsets->push_back(extractor.pairingOffset());
  }
  return sections;
}

TEST_F(RdsBitExtractorTest, RecoversTheBitsOfACleanBiphaseSignal) {
  BiphaseSignal signal(20261214);
  std::vector<float> powers;
  std::vector<uint32_t> offsets;
  const int blocks = 6 * 192000 / kBlock;
  const auto sections = runBiphase(*extractor, signal, blocks, &powers, &offsets);
  // Block 95 onward: the first second of blocks is not checked.
  const int firstLocked = 192000 / kBlock + 1;
  std::vector<uint8_t> received;
  const double expectedPower = BiphaseSignal::kAmplitude * BiphaseSignal::kAmplitude / 2;
  for (int b = firstLocked; b < blocks; ++b) {
    SCOPED_TRACE(b);
    const auto section = StreamDecoder::decodeRdsSection(sections[b]);
    // 2040 frames × 1187.5 / 192000 gives 12.617 bits per block, so once locked each block carries
    // 12 or 13.
    ASSERT_TRUE(section.dataBits == 12 || section.dataBits == 13) << section.dataBits;
    ASSERT_EQ(section.bytes, sections[b].size());
    ASSERT_EQ(offsets[b], 0u);
    // Power must stay within 1 percent of kAmplitude² / 2.
    ASSERT_NEAR(powers[b], expectedPower, expectedPower * 0.01);
    received.insert(received.end(), section.bits.begin(), section.bits.end());
  }
  // One fixed delay: find it from the first 48 bits, then every bit must follow.
  const auto& sent = signal.sentBits();
  ptrdiff_t delay = -1;
  // Only starts where the whole received run still fits inside the sent bits are tried.
  for (size_t start = 0; start + received.size() <= sent.size(); ++start) {
    if (std::equal(received.begin(), received.begin() + 48, sent.begin() + static_cast<ptrdiff_t>(start))) {
      delay = static_cast<ptrdiff_t>(start);
      break;
    }
  }
  ASSERT_GE(delay, 0) << "received bits not found in the sent bits";
  // Every received bit must follow at that same delay, so any slip or dropped bit fails here.
  for (size_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i], sent[delay + i]) << "bit " << i;
  EXPECT_EQ(log.countLogged(TessaLogger::kWarning, "RDS encoder: bits shifted"), 0);
}

TEST_F(RdsBitExtractorTest, BiphaseSectionsMatchTheGoldenFile) {
  std::ifstream file(TESSARYN_CODEC_DATA_DIR "/golden/rds-biphase.bin", std::ios::binary);
  ASSERT_TRUE(file) << "missing golden file";
  // Reads the whole file as raw bytes.
  const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Same seed as the recovery test, so both tests see the same signal.
  BiphaseSignal signal(20261214);
  const auto sections = runBiphase(*extractor, signal, 300);
  std::vector<uint8_t> produced;
  for (const auto& s : sections) produced.insert(produced.end(), s.begin(), s.end());
  ASSERT_EQ(produced.size(), golden.size());
  // Compared byte by byte so that a failure names the first byte that differs.
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(produced[i], golden[i]) << "byte " << i;
}

}  // namespace
