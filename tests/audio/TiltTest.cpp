/*
 * Tests a Tilt filter run at 192 kHz. Each filter is built by setting sampleRate and rc and then
 * calling configure. The checks cover which rc values switch on the second-stage weight,
 * pass-through at rc 5, and samples that are zeroed without touching the section states. They also
 * cover setRc skipping configure for an unchanged or NaN rc, stride handling, and the gain reached
 * on constant input.
 */
#include "audio/Tilt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<Tilt> makeTilt(float rc) {
  auto t = std::make_unique<Tilt>();
  t->sampleRate = 192000.0f;
  t->rc = rc;
  t->configure();
  return t;
}

TEST(Tilt, ConfigurationEdgeCases) {
  struct Case {
    float rc;
    bool corrects;
  };
  // The boundary sits at 4.5: 4.5 itself gives a nonzero weight2, while the next float above it
  // and 5.0 give none.
  for (const Case c : {Case{5.0f, false}, Case{4.5f, true}, Case{4.5000005f, false}, Case{-2.0f, true},
                       Case{1.0f, true}}) {
    SCOPED_TRACE(c.rc);
    auto tp = makeTilt(c.rc);
    // In every case the first stage stays unused: its time is -100000 and its pole and weight are
    // zero.
    EXPECT_EQ(tp->firstStageTime, -100000.0f);
    EXPECT_EQ(tp->pole1, 0.0);
    EXPECT_EQ(tp->weight1, 0.0);
    EXPECT_EQ(tp->weight2 != 0.0, c.corrects);
  }
  auto positive = makeTilt(2.0f);
  auto negative = makeTilt(-2.0f);
  // Negating rc keeps the pole and flips only the sign of the weight.
  EXPECT_EQ(negative->pole2, positive->pole2);
  EXPECT_EQ(negative->weight2, -positive->weight2);
}

TEST(Tilt, DefaultRcPassesSamplesAndRejectsOutOfRange) {
  auto tp = makeTilt(5.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {0.5f, -0.25f, nan, inf, -inf, 4.1e9f, -4.1e9f, 4e9f, 1e-30f};
  // NaN, both infinities and plus or minus 4.1e9 come out as 0, while 4e9 and 1e-30 pass through
  // unchanged.
  const std::vector<float> expected = {0.5f, -0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4e9f, 1e-30f};
  std::vector<float> out(in.size());
  tp->filter(in.data(), 1, static_cast<uint32_t>(in.size()), out.data());
  EXPECT_EQ(out, expected);
}

TEST(Tilt, RejectedSamplesLeaveTheStatesAlone) {
  auto tp = makeTilt(1.0f);
  float x = 1.0f, y = 0.0f;
  tp->filter(&x, 1, 1, &y);
  const double before[4] = {tp->sectionState[0], tp->sectionState[1], tp->sectionState[2], tp->sectionState[3]};
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), 4.1e9f};
  float out[2];
  tp->filter(bad, 1, 2, out);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tp->sectionState[i], before[i]);
}

TEST(Tilt, SetRcWithTheSameValueDoesNotReconfigure) {
  auto tp = makeTilt(1.0f);
  // The NaN shows whether configure ran: an equal rc leaves it in place, a new rc resets the state
  // to zero.
  tp->sectionState[2] = std::numeric_limits<double>::quiet_NaN();
  tp->setRc(1.0f);
  EXPECT_TRUE(std::isnan(tp->sectionState[2]));  // not guarded: configure did not run
  tp->setRc(2.0f);
  EXPECT_EQ(tp->sectionState[2], 0.0);
}

TEST(Tilt, StrideTwoFiltersChannelZeroOnly) {
  auto tp = makeTilt(5.0f);
  const float in[] = {1.0f, 100.0f, 2.0f, 200.0f, 3.0f, 300.0f};
  float out[3];
  tp->filter(in, 2, 3, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(out[2], 3.0f);
}

TEST(Tilt, ConstantInputApproachesTheDcGain) {
  auto tp = makeTilt(1.0f);
  // With 1/192000 in the denominator, alpha is about 2.6e-6, so the gain is just under 4 and forty
  // seconds of 0.1 settle near 0.4.
  const double alpha = 1.0 - 2.0 / (1.0 / 192000.0 + 2.0);
  const double gain = (2.0 - alpha) * (2.0 - alpha);
  std::vector<float> in(192000, 0.1f), out(192000);
  for (int i = 0; i < 40; ++i) tp->filter(in.data(), 1, 192000, out.data());
  EXPECT_NEAR(out.back(), 0.1 * gain, 0.1 * gain * 1e-4);
}

TEST(Tilt, NanRcLeavesTheOutputAsBefore) {
  auto tp = makeTilt(1.0f);
  auto reference = makeTilt(1.0f);
  tp->setRc(std::numeric_limits<float>::quiet_NaN());
  std::vector<float> in(1000, 0.3f), a(1000), b(1000);
  tp->filter(in.data(), 1, 1000, a.data());
  reference->filter(in.data(), 1, 1000, b.data());
  EXPECT_EQ(a, b);
}

}  // namespace
