/*
 * Unit tests cover the legacy encoder's parts: the step divisor and level tables, the
 * nearest-level search, the predictor's order choice, edge cases of encodeBlock, the bit-budget
 * update, and the byte codes written by resetState. A final test runs music-like blocks through
 * the encoder and LegacyDecoderMirror and requires identical state after every block. The fixture
 * owns the config, the encoder, the 36-byte reset slots and flat buffers strided by kB. Output is
 * prefilled with 7 and energy and count hold sentinels, so unwritten results show.
 */
#include "codec/LegacyEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/LpcPredictor.h"
#include "codec/support/CodecTestConfig.h"
#include "codec/support/LegacyDecoderMirror.h"

namespace {

constexpr uint32_t kB = LegacyEncoder::kMaxBlock;
// This step, 2^-15, is the one the tests expect when the quality scale is zero and the history is
// zero.
constexpr double kMinStep = 1.0 / 32768.0;

class LegacyEncoderTest : public ::testing::Test {
 protected:
  // cfg is declared before encoder, so it is built before the encoder takes its instance.
  LegacyEncoderTest() : encoder(std::make_unique<LegacyEncoder>(&cfg.instance())) {}

  // The return value is 8 at rate 320 and 9 at rate 384, as ResetSendsTheWholeRingOldestFirst
  // checks.
  uint32_t reset(uint32_t rate) { return encoder->resetState(slots, rate); }
  uint32_t encode(uint32_t n) { return encoder->encodeBlock(input.data(), output.data(), n, energy, count); }

  CodecTest::CodecTestConfig cfg;
  std::unique_ptr<LegacyEncoder> encoder;
  uint8_t slots[36] = {};
  std::vector<float> input = std::vector<float>(3 * kB, 0.0f);
  std::vector<int32_t> output = std::vector<int32_t>(3 * kB, 7);
  float energy = -1.0f;
  uint32_t count = 99;
};

TEST(LegacyQuantizer, StepDivisorAndLevelTables) {
  struct Case {
    uint32_t rate, divisor;
  };
  // Rates 320 and 340 give divisor 16, while 360 through 400 give 32.
  for (const Case& c : {Case{320, 16}, Case{340, 16}, Case{360, 32}, Case{384, 32}, Case{400, 32}}) {
    EXPECT_EQ(LegacyEncoder::stepDivisor(c.rate), c.divisor) << c.rate;
  }
  TessarynInstanceConfig config;
  auto q = std::make_unique<LegacyQuantizer<1>>(&config);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q->levels) % 64, 0u);
  // The table begins with the integers 0 through the divisor, then the spacing widens: 17, then
  // 18.0625. Divisor 16 ends at index 153 near 64742, divisor 32 ends at index 279, and divisor
  // 512's top level stays at or below 65536.
  EXPECT_EQ(q->buildLevels(16), 154u);
  EXPECT_EQ(q->levels[153], 64741.77283925709);
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(q->levels[i], double(i));
  EXPECT_EQ(q->levels[17], 17.0);
  EXPECT_EQ(q->levels[18], 18.0625);
  EXPECT_EQ(q->buildLevels(32), 280u);
  EXPECT_EQ(q->levels[279], 63980.625726460385);
  for (int i = 0; i <= 32; ++i) EXPECT_EQ(q->levels[i], double(i));
  EXPECT_EQ(q->buildLevels(512), 2999u);
  EXPECT_LE(q->levels[2998], 65536.0);
}

TEST(LegacyQuantizer, NearestLevel) {
  TessarynInstanceConfig config;
  auto q = std::make_unique<LegacyQuantizer<1>>(&config);
  const uint32_t n = q->buildLevels(16);
  struct Case {
    double magnitude;
    uint32_t index;
  };
  // 17.4 lies between 17 and 18.0625 and is nearer 17. A magnitude of 1e9 saturates at the top
  // index, 153.
  const Case cases[] = {{0, 0},   {1, 1},   {16, 16}, {16.5, 17},  // half-way takes the upper level
                        {18, 18}, {17.4, 17}, {1e9, 153}, {64741.77283925709, 153}};
  for (const Case& c : cases) EXPECT_EQ(q->nearestLevel(c.magnitude, n), c.index) << c.magnitude;
}

TEST(LpcPredictor, ZeroHistoryPredictsZeroWithOrderZero) {
  LpcPredictor<16> p16;
  LpcPredictor<6> p6;
  LegacyHistoryRing ring;
  ring.writePosition = 5;
  // The write position is irrelevant here, since an all-zero ring predicts 0 at order 0.
  EXPECT_EQ(p16.predict(ring), 0.0);
  EXPECT_EQ(p16.chosenOrder, 0);
  EXPECT_EQ(p6.predict(ring), 0.0);
  EXPECT_EQ(p6.chosenOrder, 0);
}

TEST(LpcPredictor, EqualErrorsTakeTheLowerOrderAndPredictionIsLimited) {
  // A single non-zero sample at the newest position: r[k] = 0 for k >= 1, so every order
  // has the error of order 0 and order 0 (prediction 0.0) wins.
  LpcPredictor<16> p;
  LegacyHistoryRing ring;
  ring.writePosition = 3;
  // With write position 3, index 2 holds the newest sample.
  ring.samples[2] = 0.7;
  EXPECT_EQ(p.predict(ring), 0.0);
  EXPECT_EQ(p.chosenOrder, 0);
  // A strongly rising ramp predicts beyond 1.5 and is held there.
  for (int j = 0; j < 16; ++j) ring.samples[(3 + j) % 16] = 0.1 * j;
  const double y = p.predict(ring);
  EXPECT_GT(p.chosenOrder, 0);
  EXPECT_LE(y, 1.5);
}

TEST_F(LegacyEncoderTest, EmptyBlockChangesNothing) {
  reset(320);
  encoder->histories[0].samples[3] = 0.25;
  const double power = encoder->channels[1].residualPower;
  // An empty block reports silence, writes no output, and leaves the rings, the write position and
  // the power untouched.
  EXPECT_EQ(encode(0), 1u);
  EXPECT_EQ(energy, 0.0f);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(output[0], 7);
  EXPECT_EQ(encoder->histories[0].samples[3], 0.25);
  EXPECT_EQ(encoder->histories[0].writePosition, 0u);
  EXPECT_EQ(encoder->channels[1].residualPower, power);
}

TEST_F(LegacyEncoderTest, ResidualsRoundHalvesAwayFromZeroOnTheMinimumStep) {
  reset(320);
  // -0.5 steps rounds to -1 and 2.5 steps rounds to 3. The reconstructions are -step and 3 * step,
  // so the energy is (1 + 9) * step^2 over a count of 2.
  encoder->channels[0].qualityScale = 0.0;  // step = 2^-15 from a zero history
  encoder->channels[1].qualityScale = 0.0;
  input[0] = static_cast<float>(-0.5 * kMinStep);
  input[kB] = static_cast<float>(2.5 * kMinStep);
  EXPECT_EQ(encode(1), 1u);
  EXPECT_EQ(output[0], -1);
  EXPECT_EQ(output[kB], 3);
  EXPECT_EQ(encoder->stepHistory[0][0], kMinStep);
  EXPECT_EQ(encoder->histories[0].samples[0], -kMinStep);
  EXPECT_EQ(encoder->histories[1].samples[0], 3 * kMinStep);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(energy, static_cast<float>(kMinStep * kMinStep + 9 * kMinStep * kMinStep));
}

TEST_F(LegacyEncoderTest, LargeResidualSaturatesAtTheTopLevel) {
  reset(320);
  encoder->channels[0].qualityScale = 0.0;
  // At step 2^-15, 1000 is far beyond the top level of about 64742. The index therefore stops at
  // 153 with its sign kept, and the zero quality scale keeps the step at the floor for the second
  // sample.
  input[0] = 1000.0f;
  input[1] = -1000.0f;
  encode(2);
  EXPECT_EQ(output[0], 153);
  EXPECT_EQ(output[1], -153);
}

TEST_F(LegacyEncoderTest, QuadSilenceAndQuadStepFloor) {
  reset(320);
  EXPECT_EQ(encode(4), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(output[2 * kB + i], 0);
  // Left and right at the minimum step: the quad step is 0.02, so 0.0101 gives index 1
  // and 0.009 gives 0.
  input[2 * kB + 2] = 0.009f;
  EXPECT_EQ(encode(4), 1u);
  input[2 * kB + 2] = 0.0101f;
  EXPECT_EQ(encode(4), 0u);
  EXPECT_EQ(output[2 * kB + 2], 1);
}

TEST_F(LegacyEncoderTest, BitBudget) {
  reset(320);
  // Energy 816 over 816 samples is a mean energy of 1.
  const float loud = 408.0f * 2;  // t = 1
  struct Case {
    uint32_t bytes;
    int32_t fill;
    double expected;  // quality scale from 1.0
  };
  // The expected scales average the old scale with a target. Under budget, the target drops by the
  // shortfall: 400 bytes leave a fill of -200, and 3000 is compared with 3400. Over budget, the
  // target rises by twice the excess: 450 bytes leave a fill of 200, and 3800 is compared with
  // 3400.
  const Case cases[] = {
      {400, -200, 0.5 * 1.0 + 0.5 * (1.0 - (1.0 - 3000.0 / 3400.0))},
      {450, 200, 0.5 * 1.0 + 0.5 * (1.0 + 2.0 * (3800.0 / 3400.0 - 1.0))},
  };
  for (const Case& c : cases) {
    encoder->budgetFill = 0;
    encoder->channels[0].qualityScale = encoder->channels[1].qualityScale = 1.0;
    encoder->updateBitBudget(10625, c.bytes, loud, 816);
    EXPECT_EQ(encoder->budgetFill, c.fill) << c.bytes;
    EXPECT_EQ(encoder->channels[0].qualityScale, c.expected) << c.bytes;
    EXPECT_EQ(encoder->channels[1].qualityScale, c.expected) << c.bytes;
  }
  // Unspent rate is carried for at most 10 ms; the scale never falls below 0.
  encoder->budgetFill = 0;
  for (int i = 0; i < 20; ++i) encoder->updateBitBudget(10625, 0, loud, 816);
  // Twenty empty blocks drive the fill to its floor of -3200, and the scale to its floor of 0.
  EXPECT_EQ(encoder->budgetFill, -3200);
  EXPECT_EQ(encoder->channels[0].qualityScale, 0.0);
  // Nearly silent and under budget: the scales stay.
  encoder->channels[0].qualityScale = encoder->channels[1].qualityScale = 2.0;
  // With zero energy and only 100 bytes spent, the update leaves both scales as they were.
  encoder->updateBitBudget(10625, 100, 0.0f, 816);
  EXPECT_EQ(encoder->channels[0].qualityScale, 2.0);
  EXPECT_EQ(encoder->channels[1].qualityScale, 2.0);
}

TEST_F(LegacyEncoderTest, ResetCodesAndContinuation) {
  struct Case {
    double scale;
    uint8_t scaleCode;
    double scaleAfter;
    double power;
    uint8_t powerCode;
    double powerAfter;
  };
  // Reset codes each channel's scale and power as one byte each. It then sets the state to the
  // value decoded from that byte, so a decoder starts from the same numbers. For example, scale
  // 1.0 gives code 31 and becomes 0.94585..., while scales of 64 and above and powers of 0.05 and
  // above give code 255 and become 64 and 0.05.
  const Case cases[] = {
      {1.0, 31, 0.9458515955401768, 0.01, 51, 0.010000000000000002},
      {64.0, 255, 64.0, 0.05, 255, 0.05},
      {100.0, 255, 64.0, 3.0, 255, 0.05},
  };
  for (const Case& c : cases) {
    encoder->channels[1].qualityScale = c.scale;
    encoder->channels[1].residualPower = c.power;
    reset(320);
    // Channel 1's codes sit at offset 18: the power at byte 34 and the scale at byte 35.
    EXPECT_EQ(slots[18 + 17], c.scaleCode) << c.scale;
    EXPECT_EQ(slots[18 + 16], c.powerCode) << c.power;
    EXPECT_EQ(encoder->channels[1].qualityScale, c.scaleAfter) << c.scale;
    EXPECT_EQ(encoder->channels[1].residualPower, c.powerAfter) << c.power;
  }
}

TEST_F(LegacyEncoderTest, ResetSendsTheWholeRingOldestFirst) {
  LegacyHistoryRing& ring = encoder->histories[0];
  ring.writePosition = 5;
  const double values[16] = {1.0, 2.0, 0.5, -0.5, 0.0, -1.0, -3.0, 0.25, 0.1, -0.1, 0.9921875, 0.3, 0.4, 0.6, 0.7, 0.8};
  for (int j = 0; j < 16; ++j) ring.samples[(5 + j) % 16] = values[j];
  encoder->histories[2].samples[4] = 0.5;
  encoder->histories[2].writePosition = 3;
  encoder->budgetFill = 1234;
  EXPECT_EQ(reset(320), 8u);
  // Each code is floor(128 + 128 * v) held to 0..255. So 0.1 gives 140, -0.1 gives 115, 0.9921875
  // gives 255, and -3 gives 0. The ring is rewritten in slot order as (code - 128) / 128, so the
  // oldest sample now sits at index 0.
  const uint8_t expected[16] = {255, 255, 192, 64, 128, 0, 0, 160, 140, 115, 255, 166, 179, 204, 217, 230};
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(slots[k], expected[k]) << k;
    EXPECT_EQ(ring.samples[k], (expected[k] - 128) * 0.0078125) << k;
  }
  EXPECT_EQ(ring.writePosition, 0u);
  // The reset zeroes the quad ring and its position, and also the budget fill.
  for (double v : encoder->histories[2].samples) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(encoder->histories[2].writePosition, 0u);
  EXPECT_EQ(encoder->budgetFill, 0);
  EXPECT_EQ(encoder->rateKbps, 320u);
  // The level count follows the rate's divisor: 154 at 320 and 280 at 384.
  for (const auto& cs : encoder->channels) EXPECT_EQ(cs.levelCount, 154);
  EXPECT_EQ(reset(384), 9u);
  for (const auto& cs : encoder->channels) EXPECT_EQ(cs.levelCount, 280);
  EXPECT_EQ(encoder->rateKbps, 384u);

  // Across the two resets, each channel prefix appears in four trace lines, and the reset line
  // appears once per reset.
  int first = 0, second = 0, resets = 0;
  for (const auto& [level, text] : cfg.logLines()) {
    if (level != TessaLogger::kTrace) continue;
    first += text.rfind("1 rR ", 0) == 0 ? 1 : 0;
    second += text.rfind("2 rR ", 0) == 0 ? 1 : 0;
    resets += text == "Rarerud state reset" ? 1 : 0;
  }
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 4);
  EXPECT_EQ(resets, 2);
}

// Music-like input through several blocks, with reset sections and budget updates between
// them: the independent decoder follows the encoder bit for bit.
TEST_F(LegacyEncoderTest, IndependentDecoderFollowsTheEncoder) {
  // A fixed seed makes the sine-plus-noise input, and every compared bit, reproducible.
  const uint32_t seed = 1337;
  SCOPED_TRACE("seed=" + std::to_string(seed));
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  CodecTest::LegacyDecoderMirror mirror;
  const uint32_t rates[] = {320, 320, 400, 340};
  double phase = 0.0;
  for (int block = 0; block < 40; ++block) {
    if (block % 10 == 0) {
      reset(rates[block / 10]);
      // The mirror is reset from the same slot bytes, which together with the indices are the only
      // encoder state it receives.
      mirror.reset(slots, rates[block / 10]);
    }
    const uint32_t n = 408;
    for (uint32_t i = 0; i < n; ++i, phase += 1.0) {
      input[i] = static_cast<float>(0.4 * std::sin(phase * 0.163)) + noise(rng);
      input[kB + i] = static_cast<float>(0.25 * std::sin(phase * 0.507 + 0.4)) + noise(rng);
      // Every third block has a silent quad channel.
      input[2 * kB + i] = block % 3 == 0 ? 0.0f : noise(rng) * 4.0f;
    }
    encode(n);
    mirror.decode(output.data(), n);
    // mirror.ring decays to its first row, which is the left channel.
    ASSERT_EQ(std::memcmp(mirror.ring, encoder->histories[0].samples, sizeof(double) * 16), 0) << block;
    ASSERT_EQ(std::memcmp(mirror.ring[1], encoder->histories[1].samples, sizeof(double) * 16), 0) << block;
    ASSERT_EQ(std::memcmp(mirror.ring[2], encoder->histories[2].samples, sizeof(double) * 6), 0) << block;
    ASSERT_EQ(mirror.lastEnergy, energy);
    const uint32_t bytes = 300 + static_cast<uint32_t>(block * 7 % 200);
    encoder->updateBitBudget(10625, bytes, energy, count);
    // The mirror is given the same byte count and sample count as the encoder.
    mirror.budget(bytes, count);
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(mirror.power[c], encoder->channels[c].residualPower) << block;
      ASSERT_EQ(mirror.scale[c], encoder->channels[c].qualityScale) << block;
    }
    ASSERT_EQ(mirror.fill, encoder->budgetFill) << block;
    // The reconstruction tracks the input once the scales have settled.
    if (block >= 5) {
      const LegacyHistoryRing& left = encoder->histories[0];
      // The newest left reconstruction sits just behind the write position, at (writePosition +
      // 15) % 16.
      EXPECT_LT(std::fabs(left.samples[(left.writePosition + 15) % 16] - input[n - 1]), 0.05) << block;
    }
  }
}

}  // namespace
