/*
 * Checks how BandMask builds per-float gains for a 4096-point real spectrum stored as interleaved
 * floats 0..4097, and how applyBandMask and its scaled and paired forms use them. At 192000 Hz a
 * bin is 46.875 Hz, so bin k sits at floats 2k and 2k+1: the audio edge 16500 Hz is bin 352, which
 * is float 704. Skirt gains fall by the factor bandMaskSkirtFactor per bin outside the pass band.
 * applyBandMask multiplies a lower range of floats 0..lowerLastIndex and an upper range from
 * upperFirstIndex, and sets floats from upperLastIndex through 4096 to zero.
 */
#include "audio/BandMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/RealFft.h"

namespace {

// The gain the running product reaches after `steps` factors.
float skirtGain(float d, int steps) {
  // Multiplies step by step, in the same float order as a running product, so the tests can
  // compare with EXPECT_EQ and not only within a tolerance.
  float g = 1.0f;
  for (int i = 0; i < steps; ++i) g *= d;
  return g;
}

std::unique_ptr<BandMask> built(int32_t low, int32_t high, int32_t transition, uint32_t rate) {
  auto mask = std::make_unique<BandMask>(low, high, transition);
  mask->build(rate);
  return mask;
}

TEST(BandMask, AudioBandAt192000) {
  const auto mask = built(0, 16500, 500, 192000);
  const float d = 0.7818439f;
  EXPECT_EQ(bandMaskSkirtFactor(500, 46.875f), d);
  EXPECT_EQ(mask->lowerLastIndex, 0);
  EXPECT_EQ(mask->upperFirstIndex, 704);
  EXPECT_EQ(mask->upperLastIndex, 816);
  for (int i = 0; i <= 705; ++i) ASSERT_EQ(mask->gains[i], 1.0f) << i;
  // Bin 353 (floats 706 and 707) is the first bin below full gain. Each further bin takes one more
  // factor, so bin 406 (floats 812 and 813) has d^54 ≈ 1.69e-6.
  EXPECT_EQ(mask->gains[706], d);
  EXPECT_EQ(mask->gains[707], d);
  EXPECT_EQ(mask->gains[708], d * d);
  EXPECT_EQ(mask->gains[812], skirtGain(d, 54));
  EXPECT_EQ(mask->gains[813], mask->gains[812]);
  EXPECT_FLOAT_EQ(mask->gains[812], 1.6923218e-06f);
  for (int i = 814; i <= 4096; ++i) ASSERT_EQ(mask->gains[i], 0.0f) << i;
}

TEST(BandMask, PilotBandAt192000) {
  const auto mask = built(18675, 19325, 150, 192000);
  const float d = bandMaskSkirtFactor(150, 46.875f);
  EXPECT_FLOAT_EQ(d, 0.39190584f);
  EXPECT_EQ(mask->lowerLastIndex, 800);
  EXPECT_EQ(mask->upperFirstIndex, 824);
  EXPECT_EQ(mask->upperLastIndex, 856);
  EXPECT_EQ(mask->lowBin(192000), 398u);
  EXPECT_EQ(mask->highBin(192000), 413u);
  // The pass band covers bins 398..413, which are lowBin and highBin. Bins 397 and 414 take d, and
  // bins 383 and 428, fifteen away, take d^15. Everything else is 0.
  for (int i = 796; i <= 827; ++i) ASSERT_EQ(mask->gains[i], 1.0f) << i;
  for (int i : {794, 795, 828, 829}) EXPECT_EQ(mask->gains[i], d) << i;
  for (int i : {766, 767, 856, 857}) EXPECT_EQ(mask->gains[i], skirtGain(d, 15)) << i;
  EXPECT_FLOAT_EQ(mask->gains[856], 7.9018002e-07f);
  for (int i = 0; i <= 4096; ++i) {
    if (i < 766 || i > 857) {
      ASSERT_EQ(mask->gains[i], 0.0f) << i;  // DC included
    }
  }
}

TEST(BandMask, RdsBandAt192000) {
  const auto mask = built(0, 2375, 150, 192000);
  EXPECT_EQ(mask->lowerLastIndex, 0);
  EXPECT_EQ(mask->upperFirstIndex, 104);
  EXPECT_EQ(mask->upperLastIndex, 136);
  // The band ends at bin 51, so bin 66 (floats 132 and 133) is the last skirt bin at d^15, and
  // float 134 is 0.
  EXPECT_EQ(mask->gains[132], skirtGain(bandMaskSkirtFactor(150, 46.875f), 15));
  EXPECT_EQ(mask->gains[133], mask->gains[132]);
  EXPECT_EQ(mask->gains[134], 0.0f);
}

TEST(BandMask, LowerSkirtGivesDcOneFactorMore) {
  // A band starting in bin 3 at 4096 Hz (1 Hz bins) with a 2-bin transition.
  const auto mask = built(3, 20, 2, 4096);
  const float d = bandMaskSkirtFactor(2, 1.0f);
  EXPECT_EQ(mask->gains[6], 1.0f);
  EXPECT_EQ(mask->gains[4], d);
  EXPECT_EQ(mask->gains[2], d * d);
  EXPECT_EQ(mask->gains[1], d * d * d);
  // Float 0 (DC) takes d⁴, one factor more than float 1's d³.
  EXPECT_EQ(mask->gains[0], d * d * d * d);
}

TEST(BandMask, OtherRates) {
  const struct {
    uint32_t rate;
    int32_t low, high, transition;
    uint32_t lowBin, highBin;
    float d;
    int32_t lowerLast, upperFirst, upperLast;
  } cases[] = {
      {96000, 0, 16500, 500, 0, 704, 0.8869000f, 0, 1408, 1632},
      {96000, 18675, 19325, 150, 796, 825, 0.6539348f, 1592, 1648, 1720},
      {96000, 0, 2375, 150, 0, 102, 0.6539348f, 0, 200, 272},
      {48000, 0, 16500, 500, 0, 1408, 0.9424322f, 0, 2816, 3264},
      {48000, 18675, 19325, 150, 1593, 1650, 0.8159811f, 3192, 3296, 3432},
      {48000, 0, 2375, 150, 0, 203, 0.8159811f, 0, 408, 536},
      {44100, 0, 16500, 500, 0, 1533, 0.9470333f, 0, 3064, 3552},
      {44100, 18675, 19325, 150, 1734, 1795, 0.8301000f, 3472, 3592, 3736},
      {44100, 0, 2375, 150, 0, 221, 0.8301000f, 0, 440, 584},
      // Rate 0: an all-pass mask.
      {0, 0, 16500, 500, 0, 0, 1.0f, 0, 0, 4096},
      // 33000 Hz: the audio band's upper edge is bin 2048 itself.
      {33000, 0, 16500, 500, 0, 2048, 0.25f, 0, 4096, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.low << "-" << c.high);
    const auto mask = built(c.low, c.high, c.transition, c.rate);
    EXPECT_EQ(mask->lowBin(c.rate), c.lowBin);
    EXPECT_EQ(mask->highBin(c.rate), c.highBin);
    // The factor is not checked for rate 0 or 33000.
    if (c.rate != 0 && c.rate != 33000) {
      EXPECT_NEAR(bandMaskSkirtFactor(c.transition, static_cast<float>(c.rate) / 4096.0f), c.d, 1e-7);
    }
    EXPECT_EQ(mask->lowerLastIndex, c.lowerLast);
    EXPECT_EQ(mask->upperFirstIndex, c.upperFirst);
    EXPECT_EQ(mask->upperLastIndex, c.upperLast);
    if (c.rate == 0) {
      for (int i = 0; i <= 4096; ++i) ASSERT_EQ(mask->gains[i], 1.0f) << i;
    }
  }
}

TEST(BandMask, RebuildIsBitIdenticalAndNewRateLeavesNothingBehind) {
  auto mask = built(0, 16500, 500, 192000);
  auto copy = std::make_unique<BandMask>(*mask);
  mask->build(96000);
  mask->build(192000);
  // Building at another rate and back must give the same first 4097 gains and the same upper
  // range, so the 96000 Hz build leaves no trace.
  EXPECT_EQ(std::memcmp(mask->gains, copy->gains, sizeof(float) * 4097), 0);
  EXPECT_EQ(mask->upperLastIndex, copy->upperLastIndex);
}

TEST(BandMask, LowerEdgeBeyondTheLastBinStaysInsideTheBuffers) {
  // At 32000 Hz the pilot band's lower edge lies past bin 2048.
  auto mask = std::make_unique<BandMask>(18675, 19325, 150);
  for (int i = 4098; i < BandMask::kGainCount; ++i) mask->gains[i] = 7.0f;
  mask->build(32000);
  // At 32000 Hz a bin is 7.8125 Hz and 18675 Hz lies near bin 2390. lowerLastIndex becomes 4784,
  // past float 4096. Even so, build writes no gain from float 4098 on, and applyBandMask touches
  // no float from 4097 on.
  EXPECT_EQ(mask->lowerLastIndex, 4784);
  for (int i = 4098; i < BandMask::kGainCount; ++i) ASSERT_EQ(mask->gains[i], 7.0f) << i;

  alignas(64) float buffer[BandMask::kGainCount];
  for (float& v : buffer) v = 3.0f;
  applyBandMask(buffer, *mask);
  for (int i = 4097; i < BandMask::kGainCount; ++i) ASSERT_EQ(buffer[i], 3.0f) << i;
}

// A mask with hand-set ranges and gains of 2 everywhere except the pass band.
struct Ranges {
  int32_t lowerLast, upperFirst, upperLast;
};

std::unique_ptr<BandMask> rangedMask(Ranges r) {
  auto mask = std::make_unique<BandMask>(0, 0, 0);
  // Gains of 2 make each multiplication visible: a float of 1 reads 2 after one pass and 4 after
  // two.
  for (float& g : mask->gains) g = 2.0f;
  mask->lowerLastIndex = r.lowerLast;
  mask->upperFirstIndex = r.upperFirst;
  mask->upperLastIndex = r.upperLast;
  return mask;
}

TEST(ApplyBandMask, Ranges) {
  const struct {
    const char* name;
    Ranges ranges;
    // Expected factor for floats 0..4097: 1 untouched, 2 once, 4 twice, 0 cleared.
    float (*expected)(int i);
  } cases[] = {
      {"lower range of float 0 only", {0, 16, 24},
       [](int i) { return i == 0 ? 2.0f : i < 16 ? 1.0f : i < 24 ? 2.0f : i <= 4096 ? 0.0f : 1.0f; }},
      {"empty upper range still clears", {0, 4104, 4096},
       [](int i) { return i == 0 ? 2.0f : i == 4096 ? 0.0f : 1.0f; }},
      {"one-float upper range multiplied then cleared", {0, 816, 816},
       [](int i) { return i == 0 ? 2.0f : i >= 816 && i <= 4096 ? 0.0f : 1.0f; }},
      {"upper last 4096 clears float 4096 only", {0, 704, 4096},
       [](int i) { return i == 0 ? 2.0f : i < 704 ? 1.0f : i < 4096 ? 2.0f : i == 4096 ? 0.0f : 1.0f; }},
      {"upper last 4097 clears nothing", {0, 4104, 4097}, [](int i) { return i == 0 ? 2.0f : 1.0f; }},
      {"overlapping ranges multiply twice", {16, 8, 24},
       [](int i) { return i < 8 ? 2.0f : i <= 16 ? 4.0f : i < 24 ? 2.0f : i <= 4096 ? 0.0f : 1.0f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mask = rangedMask(c.ranges);
    alignas(64) float buffer[BandMask::kGainCount];
    for (float& v : buffer) v = 1.0f;
    applyBandMask(buffer, *mask);
    // Float 4097 is never touched. Floats from upperLastIndex through 4096 end at zero even where
    // the upper range multiplied them.
    for (int i = 0; i <= 4097; ++i) ASSERT_EQ(buffer[i], c.expected(i)) << i;
    for (int i = 4098; i < BandMask::kGainCount; ++i) ASSERT_EQ(buffer[i], 1.0f) << i;
  }
}

TEST(ApplyBandMask, PassBandGainsAreNeverReadAndClearedFloatsArePositiveZero) {
  auto mask = rangedMask({0, 704, 816});
  // NaN gains in the pass band would show up in the output if they were read, so the untouched −1
  // values prove they are not.
  for (int i = 1; i < 704; ++i) mask->gains[i] = std::nanf("");
  alignas(64) float buffer[BandMask::kGainCount];
  for (float& v : buffer) v = -1.0f;
  applyBandMask(buffer, *mask);
  for (int i = 1; i < 704; ++i) ASSERT_EQ(buffer[i], -1.0f) << i;
  // Multiplying −1 by 0 would give −0. signbit being false shows the cleared floats are stored as
  // +0.
  for (int i = 816; i <= 4096; ++i) ASSERT_FALSE(std::signbit(buffer[i])) << i;
  EXPECT_EQ(buffer[4097], -1.0f);
}

// The scaled form gives the bits of the plain form followed by scaling every
// float 0 .. 4097, for the hand-set ranges (overlapping, empty, clearing
// nothing) and the demodulator's three masks over random spectra.
TEST(ApplyBandMask, ScaledFormEqualsMaskingThenScaling) {
  constexpr float kScale = 1.0f / 4096.0f;
  std::vector<std::unique_ptr<BandMask>> masks;
  for (const Ranges r : {Ranges{0, 16, 24}, Ranges{0, 4104, 4096}, Ranges{0, 816, 816}, Ranges{0, 4104, 4097},
                         Ranges{16, 8, 24}}) {
    masks.push_back(rangedMask(r));
  }
  masks.push_back(built(0, 16500, 500, 192000));
  masks.push_back(built(18675, 19325, 150, 192000));
  masks.push_back(built(0, 2375, 150, 192000));
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  for (size_t m = 0; m < masks.size(); ++m) {
    SCOPED_TRACE(m);
    alignas(64) float plain[BandMask::kGainCount];
    alignas(64) float scaled[BandMask::kGainCount];
    for (float& v : plain) v = value(random);
    std::memcpy(scaled, plain, sizeof plain);
    applyBandMask(plain, *masks[m]);
    // The plain path scales floats 0..4097 after masking, which is the order the scaled form must
    // reproduce bit for bit.
    for (int i = 0; i <= 4097; ++i) plain[i] *= kScale;
    applyBandMaskScaled(scaled, *masks[m], kScale);
    // Float 4097 (the imaginary part at N/2) carries no meaning for the inverse transform.
    EXPECT_EQ(std::memcmp(plain, scaled, sizeof(float) * 4097), 0);
  }
}

// Two real signals masked as a pair through one complex transform give what
// each gives through its own real transform, for both bands that start at 0 Hz,
// at two rates, up to the rounding of the transforms.
TEST(ApplyBandMask, PairThroughOneComplexTransformMatchesTwoRealOnes) {
  ASSERT_TRUE(RealFft::build());
  const RealFftSetup* fft = RealFft::setup(12);
  constexpr float kScale = 1.0f / 4096.0f;
  struct alignas(64) Work {
    float a[4128], b[4128], spectrum[4128], realA[4128], realB[4128];
    float pairs[8192], pairSpectrum[8192];
  };
  // The work buffers total about 148 KB and are 64-byte aligned, so they live on the heap and not
  // on the stack.
  auto w = std::make_unique<Work>();
  std::mt19937 random(17);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const uint32_t rate : {192000u, 48000u}) {
    for (const auto& mask : {built(0, 16500, 500, rate), built(0, 2375, 150, rate)}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, band to " << mask->highEdgeHz << " Hz");
      // The pair form is checked only for masks with no lower range, meaning bands that start at 0
      // Hz; this assertion holds the test to that case.
      ASSERT_EQ(mask->lowerLastIndex, 0);
      for (int i = 0; i < 4096; ++i) {
        w->a[i] = value(random);
        w->b[i] = value(random);
        // The two real signals are interleaved as the real and imaginary parts of one complex
        // sequence.
        w->pairs[2 * i] = w->a[i];
        w->pairs[2 * i + 1] = w->b[i];
      }
      fft->forward(w->a, w->spectrum);
      applyBandMaskScaled(w->spectrum, *mask, kScale);
      fft->inverseUnscaled(w->spectrum, w->realA);
      fft->forward(w->b, w->spectrum);
      applyBandMaskScaled(w->spectrum, *mask, kScale);
      fft->inverseUnscaled(w->spectrum, w->realB);
      fft->forwardPair(w->pairs, w->pairSpectrum);
      applyBandMaskToPair(w->pairSpectrum, *mask, kScale);
      fft->inversePairUnscaled(w->pairSpectrum, w->pairs);
      float worst = 0.0f;
      for (int i = 0; i < 4096; ++i) {
        worst = std::fmax(worst, std::fabs(w->pairs[2 * i] - w->realA[i]));
        worst = std::fmax(worst, std::fabs(w->pairs[2 * i + 1] - w->realB[i]));
      }
      // Results from the shared transform must match the two separate real transforms within 2e-6,
      // allowing only for the transforms' rounding.
      EXPECT_LT(worst, 2e-6f);
    }
  }
}

}  // namespace
