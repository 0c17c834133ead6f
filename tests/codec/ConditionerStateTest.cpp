/*
 * Tests ConditionerState, which conditions a block of float samples in place through
 * conditionBlock and carries filter history and envelopes from one call to the next. Each test
 * takes a value-initialised filter, writes its public fields directly, calls conditionBlock and
 * then checks the samples and fields. Before it processes any samples, a call runs a guard that
 * puts out-of-range stored state back to zero. A call with count zero therefore runs only that
 * guard. A NaN fed into one call spoils that call and is cleared by the guard of the next.
 */
#include "codec/ConditionerState.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Quiet NaN placed in the middle of a block to show how far one bad sample spreads.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each test builds its own filter, so no state carries over between cases.
ConditionerState freshFilter() { return ConditionerState{}; }

// These expectations fix the rounding: in float, 1.0f / 0.55f and 1.0f - 0.99f differ from their
// decimal values. The filter has to form its constants in single precision to match.
TEST(ConditionerState, ConstantsAreFormedInSinglePrecision) {
  // The ratio scale and the envelope gain as single-precision quotient and difference.
  EXPECT_EQ(std::bit_cast<uint32_t>(1.0f / 0.55f), std::bit_cast<uint32_t>(1.8181818f));
  EXPECT_EQ(1.0f - 0.99f, 0.0099999905f);
  EXPECT_NE(1.0f - 0.99f, 0.01f);
}

// Magnitudes of 4e27 and NaN are reset to zero, while 3.95e27 and 0.25 survive. The guard's limit
// therefore lies between 3.95e27 and 4e27.
TEST(ConditionerState, GuardRepairsOutOfRangeStateOnly) {
  struct Case {
    double value;
    double expected;
  };
  const Case cases[] = {
      {3.95e27, 3.95e27}, {-3.95e27, -3.9e27}, {4e27, 0.0}, {-4e27, 0.0}, {std::nan(""), 0.0}, {0.25, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ConditionerState filter = freshFilter();
    filter.smoothed = static_cast<float>(c.value);
    filter.highEnvelope = static_cast<float>(c.value);
    filter.bandX[3] = c.value;
    filter.highY[4] = c.value; // entries 2..4 only take part in the guard
    filter.bandOutput = static_cast<float>(c.value);
    // A null pointer with count zero touches no samples, so only the guard acts on the fields set
    // above.
    filter.conditionBlock(nullptr, 0);
    EXPECT_EQ(filter.smoothed, static_cast<float>(c.expected));
    EXPECT_EQ(filter.highEnvelope, static_cast<float>(c.expected));
    EXPECT_EQ(filter.bandX[3], c.expected);
    EXPECT_EQ(filter.highY[4], c.expected);
    // bandOutput is written only, never guarded.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(filter.bandOutput));
    } else {
      EXPECT_EQ(filter.bandOutput, static_cast<float>(c.value));
    }
  }
}

// With all state in range, the guard-only call must leave the object byte-identical to its copy.
TEST(ConditionerState, CountZeroRunsOnlyTheGuard) {
  ConditionerState filter = freshFilter();
  filter.smoothed = 0.5f;
  filter.highEnvelope = 0.25f;
  filter.bandY[4] = 0.125;
  const ConditionerState before = filter;
  filter.conditionBlock(nullptr, 0);
  EXPECT_EQ(std::memcmp(&before, &filter, sizeof filter), 0);
}

// Only one sample is processed because count is 1. A zeroed filter must hand that first value
// through unchanged.
TEST(ConditionerState, FreshFilterPassesFirstSample) {
  ConditionerState filter = freshFilter();
  float samples[] = {0.75f, -0.5f};
  filter.conditionBlock(samples, 1);
  EXPECT_EQ(samples[0], 0.75f);
}

// With the band envelope at 1 (g = 1) a high envelope h gives r = K * h exactly when chosen so.
TEST(ConditionerState, RatioOfOneKeepsTheSampleAndAboveSmooths) {
  // k is the ratio scale formed as in the first test. 1/k times k need not round back to 1 in
  // float, so h is stepped one ulp at a time until k * h is exactly 1.
  const float k = 1.0f / 0.55f;
  float h = 1.0f / k;
  while (1.0f * k * h < 1.0f) h = std::nextafter(h, 1.0f);
  while (1.0f * k * h > 1.0f) h = std::nextafter(h, 0.0f);
  ASSERT_EQ(1.0f * k * h, 1.0f);

  ConditionerState filter = freshFilter();
  filter.bandEnvelope = 1.0f;
  filter.highEnvelope = h;
  float sample = 0.5f;
  filter.conditionBlock(&sample, 1);
  EXPECT_EQ(sample, 0.5f); // c = 1: (x - 0) + 0

  ConditionerState steeper = freshFilter();
  steeper.bandEnvelope = 1.0f;
  steeper.highEnvelope = 2.0f * h; // r = 2
  float other = 0.5f;
  steeper.conditionBlock(&other, 1);
  // For ratio 2 the expected coefficient is (2 + 18 + 2) / (22 + 9) = 22/31, and the sample
  // becomes (s + (1 - s) * s) * 0.5.
  const float s = (2.0f + 18.0f + 2.0f) / (11.0f * 2.0f + 9.0f);
  EXPECT_EQ(other, (s + (1.0f - s) * s) * 0.5f);
}

// With bandEnvelope left at zero, smoothing switches on only when highEnvelope is above a
// threshold between 0.0005 and 0.0006. A sample of 1.0 coming out below 1 shows that the smoother
// engaged.
TEST(ConditionerState, EmptyBandEnvelopeEngagesSmootherAboveThreshold) {
  struct Case {
    float highEnvelope;
    bool smooths;
  };
  for (const Case c : {Case{0.0006f, true}, Case{0.0005f, false}}) {
    ConditionerState filter = freshFilter();
    filter.highEnvelope = c.highEnvelope;
    float sample = 1.0f;
    filter.conditionBlock(&sample, 1);
    EXPECT_EQ(sample < 1.0f, c.smooths) << c.highEnvelope;
  }
}

// Alternating samples of ±3e6 drive both envelopes hard. highEnvelope must clamp at exactly 1 and
// bandEnvelope must never exceed it.
TEST(ConditionerState, EnvelopesNeverExceedOne) {
  ConditionerState filter = freshFilter();
  std::vector<float> block(400, 0.0f);
  for (size_t i = 0; i < block.size(); i += 2) block[i] = 3.0e6f;
  for (size_t i = 1; i < block.size(); i += 2) block[i] = -3.0e6f;
  filter.conditionBlock(block.data(), static_cast<uint32_t>(block.size()));
  EXPECT_EQ(filter.highEnvelope, 1.0f);
  EXPECT_LE(filter.bandEnvelope, 1.0f);
}

// The sample before the NaN is untouched, and every later sample in the same call becomes NaN. The
// NaN also reaches the highY and bandY history, while the envelopes read 1.
TEST(ConditionerState, NotANumberSpoilsTheCallAndIsRepairedByTheNext) {
  ConditionerState filter = freshFilter();
  float block[] = {0.1f, kNaN, 0.2f, 0.3f};
  filter.conditionBlock(block, 4);
  EXPECT_EQ(block[0], 0.1f);
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(std::isnan(block[i])) << i;
  EXPECT_EQ(filter.highEnvelope, 1.0f);
  EXPECT_EQ(filter.bandEnvelope, 1.0f);
  EXPECT_TRUE(std::isnan(filter.highY[1]));
  EXPECT_TRUE(std::isnan(filter.bandY[4]));

  // The next call's guard clears the poisoned history, so its output and all bandX and bandY
  // entries are numbers again.
  float next[] = {0.25f};
  filter.conditionBlock(next, 1);
  EXPECT_FALSE(std::isnan(next[0]));
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(std::isnan(filter.bandX[i]));
    EXPECT_FALSE(std::isnan(filter.bandY[i]));
  }
}

} // namespace
