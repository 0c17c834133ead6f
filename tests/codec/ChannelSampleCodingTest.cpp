/*
 * Tests coding one channel sample against a zero prediction in both double and float. The first
 * checks cover the level index, step and reconstruction from codeChannelSample, the residual power
 * and ring it updates, the step floor, and the ring wrap. The rest cover the float-only prediction
 * fallback in guardAndClamp and the quad step used by codeQuadSample. SilentChannel bundles the
 * predictor, ring, pipeline, coding state and shared quantizer that codeChannelSample needs.
 */
#include "codec/ChannelSampleCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "codec/tables/Quantizer.h"

namespace {

// A channel whose history is silent (zero prediction) and whose step is sqrt(E) * S.
template <typename T>
struct SilentChannel {
  ChannelLpc<T> lpc;
  ReconstructionRing<T> ring{};
  ChannelPipeline<T> pipeline{};
  ChannelCodingState<T> state{};
  std::shared_ptr<Quantizer<T, 1>> quantizer = makeSharedQuantizer<T>(nullptr);

  // The ring's write position and count both start at kHistorySent, so the first coded sample
  // lands at samples[kHistorySent]; state takes residual power, quality scale and table index in
  // that order.
  explicit SilentChannel(T residualPower, T qualityScale = T(1), int32_t table = 0) {
    lpc.initialise();
    ring.writePosition = RarerudTraits<T>::kHistorySent;
    ring.count = RarerudTraits<T>::kHistorySent;
    state = {residualPower, qualityScale, table};
  }

  int32_t code(T x, T& step, T& y) {
    return codeChannelSample(lpc, ring, pipeline, state, quantizer->tables[state.levelTableIndex], quantizer->minStep, x, step, y);
  }
};

template <typename T>
class ChannelSampleCoding : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(ChannelSampleCoding, Precisions);

TYPED_TEST(ChannelSampleCoding, IndicesStepsAndReconstruction) {
  using T = TypeParam;
  const T step = T(0.01); // E = 1e-4, S = 1
  struct Case {
    double quotient;
    int32_t index;
  };
  // Table 0: 32 levels, linear up to 3.
  const Case cases[] = {{2.5, 3}, {-2.5, -3}, {1.5, 2}, {-0.5, -1}, {0.49, 0}, {1e6, 31}, {-1e6, -31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quotient);
    SilentChannel<T> channel(T(1e-4));
    const T expectedStep = std::sqrt(T(1e-4)) * T(1);
    T stepOut = 0;
    T y = 0;
    // With E = 1e-4 and S = 1 the step is 0.01, so a quotient of 2.5 codes x = 0.025.
    const T x = static_cast<T>(c.quotient) * expectedStep;
    const int32_t index = channel.code(x, stepOut, y);
    const auto& table = channel.quantizer->tables[0];
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(y, T(0) + dequantizeLevelIndex(table, index) * expectedStep);
    const uint32_t magnitude = static_cast<uint32_t>(std::abs(index));
    if (magnitude > table.linearCount) {
      // The step beyond the linear part is the level spacing times the step; the double
      // encoder rounds the lower level to float first.
      const T lower = static_cast<T>(static_cast<float>(table.levels[magnitude - 1]));
      EXPECT_EQ(stepOut, (table.levels[magnitude] - lower) * expectedStep);
    } else {
      EXPECT_EQ(stepOut, expectedStep);
    }
    const T r = y;
    // With a zero prediction the residual is y itself, blended into the power with the new and old
    // weights.
    EXPECT_EQ(channel.state.residualPower,
              (RarerudTraits<T>::kPowerWeightNew * r) * r + T(1e-4) * RarerudTraits<T>::kPowerWeightOld);
    EXPECT_EQ(channel.ring.samples[RarerudTraits<T>::kHistorySent], y);
    EXPECT_EQ(channel.ring.count, RarerudTraits<T>::kHistorySent + 1);
  }
  (void)step;
}

TYPED_TEST(ChannelSampleCoding, StepRestsOnTheFloor) {
  using T = TypeParam;
  const T floor = T(0x1p-15);
  // Zero, the squared floor, a quarter of it and NaN all leave the step exactly at 2^-15.
  for (const T power : {T(0), floor * floor, floor * floor / T(4), std::numeric_limits<T>::quiet_NaN()}) {
    SilentChannel<T> channel(power);
    T step = 0;
    T y = 0;
    (void)channel.code(T(0), step, y);
    EXPECT_EQ(step, floor) << power;
  }
}

TYPED_TEST(ChannelSampleCoding, RingWrapsAtItsUsedLength) {
  using T = TypeParam;
  constexpr uint32_t kUsed = RarerudTraits<T>::kChannelWindow;
  SilentChannel<T> channel(T(1e-4));
  // Writing at kChannelWindow - 1 wraps the position to 0, so the ring wraps at the window length
  // it uses.
  channel.ring.writePosition = kUsed - 1;
  channel.ring.count = 200;
  T step = 0;
  T y = 0;
  (void)channel.code(T(0.02), step, y);
  EXPECT_EQ(channel.ring.writePosition, 0u);
  EXPECT_EQ(channel.ring.samples[kUsed - 1], y);
}

TEST(ChannelSampleCodingGuard, FloatPredictionFallback) {
  struct Case {
    float prediction;
    float last;
    float previous;
    float expected;
  };
  // Predictions of 4 and -5 fall back to the extrapolation last + (last - previous). An
  // extrapolation larger in magnitude than last gives last, one of the other sign gives 0, and a
  // shrinking one is kept. A prediction of 3 is only clamped to the 1.5 limit.
  const Case cases[] = {
      {4.0f, 1.0f, 0.5f, 1.0f},   // extrapolation 1.5 is larger in magnitude: the last prediction
      {4.0f, 0.2f, 0.6f, 0.0f},   // extrapolation -0.2 has the other sign
      {-5.0f, -0.4f, -0.5f, (-0.4f - -0.5f) + -0.4f}, // the shrinking extrapolation -0.3 is kept
      {3.0f, 0.2f, 0.6f, 1.5f},   // exactly 3.0 is not guarded, only clamped
      {-3.0f, 0.2f, 0.6f, -1.5f},
      {std::nanf(""), 0.1f, 0.1f, 1.5f}, // NaN is clamped to +limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prediction);
    ReconstructionRing<float> ring{};
    ring.lastPrediction = c.last;
    ring.previousPrediction = c.previous;
    const float p = guardAndClamp(c.prediction, ring, 1.5f);
    EXPECT_EQ(p, c.expected);
    // The ring shifts: the result becomes lastPrediction and the old last becomes
    // previousPrediction.
    EXPECT_EQ(ring.lastPrediction, c.expected);
    EXPECT_EQ(ring.previousPrediction, c.last);
  }
  // The double encoder has no fallback.
  ReconstructionRing<double> ring{};
  ring.lastPrediction = 1.0;
  EXPECT_EQ(guardAndClamp(4.0, ring, 1.5), 1.5);
  EXPECT_EQ(guardAndClamp(-0.25, ring, 1.5), -0.25);
  EXPECT_EQ(guardAndClamp(std::nan(""), ring, 1.5), 1.5);
}

TYPED_TEST(ChannelSampleCoding, QuadStepFollowsTheLargerChannelStep) {
  using T = TypeParam;
  struct Case {
    T left;
    T right;
    T expected;
  };
  const T divisor = static_cast<T>(1.4142f);
  const T floor = sizeof(T) == sizeof(double) ? T(0.02) : static_cast<T>(0.02f);
  // The step is the larger channel step over 1.4142, but not below 0.02: 0.02 / 1.4142, about
  // 0.0141, gives way to the floor.
  const Case cases[] = {{T(0.5), T(0.25), T(0.5) / divisor}, {T(0.1), T(1.0), T(1.0) / divisor}, {T(0.01), T(0.02), floor}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    QuadLpc<T> lpc;
    lpc.initialise();
    ReconstructionRing<T> ring{};
    ring.writePosition = RarerudTraits<T>::kQuadRestart;
    ring.count = RarerudTraits<T>::kQuadRestart;
    ChannelCodingState<T> state{};
    auto quantizer = makeSharedQuantizer<T>(nullptr);
    // x = 2 steps exactly: index 2, reconstruction 2 steps.
    const int32_t q = codeQuadSample(lpc, ring, state, quantizer->tables[0], c.left, c.right, T(2) * c.expected);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(ring.samples[RarerudTraits<T>::kQuadRestart], T(0) + T(2) * c.expected);
  }
}

} // namespace
