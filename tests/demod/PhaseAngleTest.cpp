/*
 * Checks phaseAngle against std::atan2. It first tries two million random points across magnitudes
 * and quadrants. It then tries signed zeros, axes, infinities and NaN, where both the value and
 * the sign of a zero result must match.
 */
#include "audio/PhaseAngle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// The stated bound against the exact angle, over every octant and a wide range of
// magnitudes and ratios (both coordinates scaled apart by up to 2^40).
TEST(PhaseAngle, WithinItsBoundOfTheExactAngle) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 20);
  double worst = 0.0;
  for (int i = 0; i < 2000000; ++i) {
    const float y = std::ldexp(unit(random), exponent(random));
    const float x = std::ldexp(unit(random), exponent(random));
    // The reference is atan2 in double, so the measured error is phaseAngle's own and not the
    // rounding of a float atan2.
    worst = std::max(worst, std::fabs(phaseAngle(y, x) - std::atan2(static_cast<double>(y), static_cast<double>(x))));
  }
  EXPECT_LE(worst, 3e-7);
}

TEST(PhaseAngle, ZerosAxesAndNaNAsTheArcTangentGivesThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float y, x;
  } cases[] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f}, {0.0f, -2.0f}, {-0.0f, -2.0f},
               {1.0f, 0.0f}, {-1.0f, -0.0f}, {1.0f, 1.0f},  {-1.0f, -1.0f}, {1.0f, inf},  {inf, -1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << ", " << c.x);
    const float want = std::atan2(c.y, c.x);
    EXPECT_NEAR(phaseAngle(c.y, c.x), want, 3e-7);
    // EXPECT_NEAR cannot tell 0 from -0, so the sign bit is compared separately; for (-0, 0),
    // atan2 gives -0.
    EXPECT_EQ(std::signbit(phaseAngle(c.y, c.x)), std::signbit(want));
  }
  EXPECT_TRUE(std::isnan(phaseAngle(nan, 1.0f)));
  EXPECT_TRUE(std::isnan(phaseAngle(1.0f, nan)));
}

}  // namespace
