/*
 * Typed tests run both encoder forms through construction, block coding and state reset. Each test
 * builds an encoder on its own LoggedConfig. The block tests first reset it through resetAt320,
 * then call encodeBlock on a Block and read back the indices, the energy, the coded count and the
 * returned quad-silent flag. The reset tests first fill the budget's states and rings, then check
 * the 36 bytes resetState writes, the history it reloads and the lines it logs.
 */
#include "codec/Rarerud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "codec/TaperTable.h"
#include "codec/RarerudTestSupport.h"

namespace {

using RarerudTest::LoggedConfig;

// A double parameter selects Rarerud<double, 0> and any other selects Rarerud<float, 4>, so the
// float case of each typed test runs the float encoder.
template <typename T>
using Encoder = std::conditional_t<sizeof(T) == sizeof(double), Rarerud<double, 0>, Rarerud<float, 4>>;

template <typename T>
class RarerudObjects : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(RarerudObjects, Precisions);

// Three lanes of 4096 floats, with left at 0, right at 4096 and quad at 8192. The index buffer
// uses the same offsets, which is why quad indices are read at 8192 + i. Indices start at -7,
// which differs from the zeros a silent quad must produce.
struct Block {
  std::vector<float> samples = std::vector<float>(3 * 4096, 0.0f);
  std::vector<int32_t> indices = std::vector<int32_t>(3 * 4096, -7);
  float* left() { return samples.data(); }
  float* right() { return samples.data() + 4096; }
  float* quad() { return samples.data() + 8192; }
};

// The state is cleared from 36 zero slot bytes before the budget is configured, each precision
// through its own call.
template <typename T>
void resetAt320(Encoder<T>& encoder) {
  uint8_t slots[36] = {};
  encoder.resetState(slots);
  if constexpr (sizeof(T) == sizeof(double)) {
    (void)encoder.configureDoubleBudget(320, 2);
  } else {
    (void)encoder.configureFrameBudget(320, false, false, 1, 320, false);
  }
}

TYPED_TEST(RarerudObjects, ConstructionAsSpecified) {
  using T = TypeParam;
  LoggedConfig config(false);
  auto encoder = std::make_shared<Encoder<T>>(config.get());
  // The encoder must sit on a 64-byte boundary even when make_shared allocates it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(encoder.get()) % 64, 0u);
  EXPECT_EQ(encoder->owner, config.get());
  for (const auto* lpc : {&encoder->channelLpc[0], &encoder->channelLpc[1]}) {
    EXPECT_EQ(lpc->predictionLimit, T(1.5));
    EXPECT_EQ(lpc->historyScale, 128);
    EXPECT_EQ(std::memcmp(lpc->taper, taperTable<T>(), sizeof lpc->taper), 0);
  }
  EXPECT_EQ(encoder->quadLpc.predictionLimit, T(1.5));
  ASSERT_TRUE(encoder->channelQuantizers[0] && encoder->channelQuantizers[1]);
  EXPECT_NE(encoder->channelQuantizers[0], encoder->channelQuantizers[1]);
  // A use count of 1 means the encoder holds the only reference to the left quantizer.
  EXPECT_EQ(encoder->channelQuantizers[0].use_count(), 1);
  EXPECT_EQ(encoder->channelQuantizers[0]->minStep, T(0x1p-15));
  EXPECT_EQ(encoder->quadQuantizer.minScale, T(100000.0));
  EXPECT_TRUE(encoder->workerRunning.load());
  EXPECT_EQ(encoder->budget.balanceBits, 0);
  EXPECT_EQ(encoder->budget.template states<T>()[2].levelTableIndex, 0);
  EXPECT_EQ(encoder->conditioners[1].smoothed, 0.0f);
}

TYPED_TEST(RarerudObjects, EmptyBlockStillWaitsForTheWorker) {
  using T = TypeParam;
  LoggedConfig config(false);
  Encoder<T> encoder(config.get());
  resetAt320<T>(encoder);
  Block block;
  float energy = -1.0f;
  uint32_t coded = 99;
  // With no samples, encodeBlock still returns the quad-silent flag 1 and writes an energy of 0
  // and a coded count of 0. After it, blockDone reads 0.
  EXPECT_EQ(encoder.encodeBlock(block.samples.data(), block.indices.data(), 0, energy, coded), 1u);
  EXPECT_EQ(energy, 0.0f);
  EXPECT_EQ(coded, 0u);
  EXPECT_EQ(encoder.blockDone.count(), 0);
  // A second block works after it: the worker is back waiting.
  EXPECT_EQ(encoder.encodeBlock(block.samples.data(), block.indices.data(), 0, energy, coded), 1u);
}

// The left channel (calling thread) and the right channel (worker) run the same coding: equal
// inputs and states give equal indices, steps and energies.
TYPED_TEST(RarerudObjects, LeftAndRightCodeAlike) {
  using T = TypeParam;
  LoggedConfig config(false);
  Encoder<T> encoder(config.get());
  resetAt320<T>(encoder);
  Block block;
  // Three blocks of 408 samples, with the phase carried on through i + 408 * b. Left and right get
  // the same signal and the quad stays silent.
  for (int b = 0; b < 3; ++b) {
    for (int i = 0; i < 408; ++i) {
      const float x = 0.4f * std::sin(0.163f * static_cast<float>(i + 408 * b)) +
                      0.05f * std::sin(1.7f * static_cast<float>(i * i % 97));
      block.left()[i] = x;
      block.right()[i] = x;
      block.quad()[i] = 0.0f;
    }
    float energy = 0.0f;
    uint32_t coded = 0;
    const uint32_t silent = encoder.encodeBlock(block.samples.data(), block.indices.data(), 408, energy, coded);
    // 816 is 2 × 408, the samples of both channels, while the quad is silent.
    EXPECT_EQ(coded, 816u);
    // The left indices at 0 … 407 must match the right ones at 4096 … 4503 byte for byte.
    EXPECT_EQ(std::memcmp(block.indices.data(), block.indices.data() + 4096, 408 * sizeof(int32_t)), 0);
    if constexpr (sizeof(T) == sizeof(double)) { // the right channel on the worker
      EXPECT_EQ(std::memcmp(encoder.stepHistory[0], encoder.stepHistory[1], 408 * sizeof(T)), 0);
      EXPECT_EQ(std::memcmp(encoder.leftIndices, encoder.rightIndices, 408 * sizeof(int32_t)), 0);
      EXPECT_GT(encoder.rightEnergy, 0.0f);
      // Equal to twice the right energy, so the left energy must equal it exactly.
      EXPECT_EQ(energy, encoder.rightEnergy + encoder.rightEnergy);
    } else { // both channels paired on this thread: the same energy twice, one after the other
      EXPECT_GT(energy, 0.0f);
    }
    // Silent quad: the flag holds, the quad indices are all zero.
    EXPECT_EQ(silent, 1u);
    for (int i = 0; i < 408; ++i) ASSERT_EQ(block.indices[8192 + i], 0);
    // The left input is conditioned in place.
    EXPECT_NE(std::memcmp(block.left(), block.right(), 408 * sizeof(float)), 0);
  }
}

TYPED_TEST(RarerudObjects, OneQuadIndexClearsTheQuadSilentFlag) {
  using T = TypeParam;
  LoggedConfig config(false);
  Encoder<T> encoder(config.get());
  resetAt320<T>(encoder);
  Block block;
  // A single nonzero quad sample is enough for encodeBlock to return 0 and to produce at least one
  // nonzero quad index.
  block.quad()[100] = 0.5f;
  float energy = 0.0f;
  uint32_t coded = 0;
  EXPECT_EQ(encoder.encodeBlock(block.samples.data(), block.indices.data(), 408, energy, coded), 0u);
  int nonZero = 0;
  for (int i = 0; i < 408; ++i) nonZero += block.indices[8192 + i] != 0 ? 1 : 0;
  EXPECT_GE(nonZero, 1);
}

TYPED_TEST(RarerudObjects, ResetStateCodesAndReloadsTheState) {
  using T = TypeParam;
  constexpr uint32_t kSent = RarerudTraits<T>::kHistorySent;
  constexpr uint32_t kUsed = RarerudTraits<T>::kChannelWindow;
  LoggedConfig config;
  Encoder<T> encoder(config.get());
  auto* states = encoder.budget.template states<T>();
  auto* rings = encoder.budget.template rings<T>();

  // History codes: the newest kSent samples, oldest first.
  const T values[] = {T(0.5), T(-0.5), T(0.0), T(1.0), T(2.0), T(-1.0), T(-3.0), T(0.9921875), T(0.25), T(-0.25),
                      T(0.1), T(-0.1), T(0.75), T(0.7), T(-0.7), T(0.33)};
  // Each code is 128 + 128·v, clamped to 0 … 255. For example 0.5 gives 192, -0.5 gives 64, 1.0
  // and 2.0 clamp to 255, and -1.0 and -3.0 clamp to 0. Reloading gives (code − 128) / 128, so 1.0
  // comes back as 127/128.
  const uint8_t codes[] = {192, 64, 128, 255, 255, 0, 0, 255, 160, 96, 141, 115, 224, 218, 38, 170};
  for (auto& ring : {&rings[0], &rings[1]}) {
    ring->writePosition = 5; // wrapping: the newest samples stand at kUsed - 11 ... 4
    // values[16 - kSent + k] takes the last kSent of the sixteen values, which lines them up with
    // codes[16 - kSent + k].
    for (uint32_t k = 0; k < kSent; ++k) ring->samples[(5 + kUsed - kSent + k) % kUsed] = values[16 - kSent + k];
    ring->count = 1000;
  }
  // The first field is the residual power, checked against slot byte 16 below, and the second is
  // the quality scale, checked against byte 17.
  states[0] = {T(0.25), T(2.0), 3};
  states[1] = {T(1.5), T(2.0), 3};
  states[2] = {T(0.125), T(2.0), 0};
  encoder.budget.balanceBits = -77;
  encoder.conditioners[0].smoothed = 0.125f;
  for (T& value : encoder.channelLpc[0].analysis) value = T(1);
  encoder.channelLpc[0].coefficients[3][2] = T(0.5);
  rings[2].samples[10] = T(0.5);
  rings[2].count = 999;

  uint8_t slots[36];
  // The 0xEE fill makes any byte resetState leaves untouched show up. Bytes kSent … 15 are
  // expected to be 0, so the reset writes them as well.
  std::memset(slots, 0xEE, sizeof slots);
  encoder.resetState(slots);

  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    // Each channel has 18 bytes: the history codes start at 0, the power code is at 16 and the
    // scale code at 17.
    const uint8_t* slot = slots + 18 * c;
    for (uint32_t k = 0; k < kSent; ++k) EXPECT_EQ(slot[k], codes[16 - kSent + k]) << k;
    for (uint32_t k = kSent; k < 16; ++k) EXPECT_EQ(slot[k], 0) << k; // float: unused bytes are 0
    EXPECT_EQ(slot[17], 255);                                          // scale 2.0
    EXPECT_EQ(states[c].qualityScale, T(2.0));
    EXPECT_EQ(rings[c].count, kSent);
    EXPECT_EQ(rings[c].writePosition, kSent);
    for (uint32_t k = 0; k < kSent; ++k) {
      EXPECT_EQ(rings[c].samples[k], (static_cast<T>(slot[k]) - T(128)) / T(128));
    }
    for (uint32_t k = kSent; k < kUsed; ++k) ASSERT_EQ(rings[c].samples[k], T(0));
  }
  EXPECT_EQ(slots[16], 127);
  // Power 0.25 gives code 127, and 0.248043… is (127/255)². Power 1.5 gives code 255 and comes
  // back as 1.
  EXPECT_EQ(states[0].residualPower, static_cast<T>(0.24804306036139948));
  EXPECT_EQ(slots[18 + 16], 255);
  EXPECT_EQ(states[1].residualPower, T(1));
  EXPECT_EQ(rings[0].samples[kSent - 1], (static_cast<T>(slots[kSent - 1]) - T(128)) / T(128));
  if constexpr (sizeof(T) == sizeof(float)) {
    EXPECT_EQ(rings[0].lastPrediction, rings[0].samples[kSent - 1]);
    EXPECT_EQ(rings[0].previousPrediction, rings[0].samples[kSent - 2]);
    EXPECT_FALSE(rings[0].rebuildSums);
    for (double sum : rings[0].lagSums) EXPECT_EQ(sum, 0.0);
  }
  // Predictor cleared (the last 8 spare entries keep their values), quad restarted with P zeros.
  for (uint32_t k = 0; k < kUsed + 32; ++k) ASSERT_EQ(encoder.channelLpc[0].analysis[k], T(0)) << k;
  EXPECT_EQ(encoder.channelLpc[0].analysis[kUsed + 32], T(1));
  EXPECT_EQ(encoder.channelLpc[0].coefficients[3][2], T(0));
  EXPECT_EQ(rings[2].count, RarerudTraits<T>::kQuadRestart);
  EXPECT_EQ(rings[2].writePosition, RarerudTraits<T>::kQuadRestart);
  EXPECT_EQ(rings[2].samples[10], T(0));
  EXPECT_EQ(states[2].residualPower, T(0.125)); // the quad power is not transmitted
  EXPECT_EQ(encoder.budget.balanceBits, 0);
  EXPECT_EQ(encoder.conditioners[0].smoothed, 0.125f);

  const auto lines = config.stopAndTakeLines();
  EXPECT_EQ(config.count(lines, TessaLogger::kTrace, "Rarerud state reset"), 1);
  for (const auto& [level, text] : lines) EXPECT_NE(level, TessaLogger::kCritical) << text;
}

TYPED_TEST(RarerudObjects, ScaleCodes) {
  using T = TypeParam;
  struct Case {
    double scale;
    uint8_t code;
    double after;
  };
  // The expected values fit scale = 2·(code/255)². So 2.0 gives 255, 3.5 clamps to 255 and comes
  // back as 2.0, 0.5 gives 127 and comes back as 0.49608…, and 0 stays 0.
  const Case cases[] = {{2.0, 255, 2.0}, {3.5, 255, 2.0}, {0.5, 127, 0.49608612072279895}, {0.0, 0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    LoggedConfig config(false);
    Encoder<T> encoder(config.get());
    auto* states = encoder.budget.template states<T>();
    states[0].qualityScale = states[1].qualityScale = static_cast<T>(c.scale);
    uint8_t slots[36] = {};
    encoder.resetState(slots);
    EXPECT_EQ(slots[17], c.code);
    EXPECT_EQ(states[0].qualityScale, static_cast<T>(2.0 * (c.code / 255.0) * (c.code / 255.0)));
    // For float the stored scale may differ from the double value by rounding, hence 1e-7. For
    // double it must match exactly.
    EXPECT_NEAR(static_cast<double>(states[0].qualityScale), c.after, sizeof(T) == sizeof(float) ? 1e-7 : 0.0);
  }
}

TYPED_TEST(RarerudObjects, UnequalScalesAreEqualised) {
  using T = TypeParam;
  LoggedConfig config;
  Encoder<T> encoder(config.get());
  auto* states = encoder.budget.template states<T>();
  states[0].qualityScale = T(0.5);
  states[1].qualityScale = T(2.0);
  states[2].qualityScale = T(7.0);
  uint8_t slots[36] = {};
  encoder.resetState(slots);
  // Scales 0.5 and 2.0 both become the scale 1. Its code is 180, since √0.5·255 ≈ 180.3, and
  // 2·(180/255)² ≈ 0.99654 comes back. The quad state is set to exactly 1.0.
  EXPECT_EQ(slots[17], 180);
  EXPECT_EQ(slots[18 + 17], 180);
  EXPECT_NEAR(static_cast<double>(states[0].qualityScale), 0.9965397923875434, sizeof(T) == 4 ? 1e-7 : 0.0);
  EXPECT_EQ(states[0].qualityScale, states[1].qualityScale);
  EXPECT_EQ(states[2].qualityScale, T(1.0));

  // A scale that is not a number: the message is logged and the codes are defined.
  states[0].qualityScale = std::numeric_limits<T>::quiet_NaN();
  states[0].residualPower = std::numeric_limits<T>::quiet_NaN();
  states[1].residualPower = T(-1.0);
  encoder.resetState(slots);
  EXPECT_EQ(slots[16], 255);
  EXPECT_EQ(slots[18 + 16], 0);
  EXPECT_FALSE(std::isnan(states[0].residualPower));
  EXPECT_FALSE(std::isnan(states[0].qualityScale));

  const auto lines = config.stopAndTakeLines();
  EXPECT_EQ(config.count(lines, TessaLogger::kCritical, "Incorrect quality scale factors: 0.5 2, setting to 1"), 1);
  int critical = 0;
  for (const auto& [level, text] : lines) critical += level == TessaLogger::kCritical ? 1 : 0;
  // Two critical lines in all: the one for the 0.5 and 2 scales, and a second from the reset with
  // the NaN scale.
  EXPECT_EQ(critical, 2);
}

} // namespace
