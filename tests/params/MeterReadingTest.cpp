/*
 * Checks how PDisplayOne and PDisplayTwo turn the raw levels in their per-index buffers into meter
 * readings. Levels become scale positions 1 + 20·log10(level)/span, invalid or extreme values are
 * replaced, and a span of zero passes levels through linearly. PDisplayTwo works on pairs and also
 * picks a channel colour from its hold and override state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "params/PDisplayOne.h"
#include "params/PDisplayTwo.h"
#include "params/ParamTestSupport.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Reading {
  float main, extra, overlay, gate, median;
};

// Reads all five values for index g in one call.
Reading read(const PDisplayOne& m, int g) {
  Reading r{};
  m.readMeterValues(g, r.main, r.extra, r.overlay, r.gate, r.median);
  return r;
}

TEST(PDisplayOne, ConvertsLevelsToScalePositions) {
  ParamHarness h;
  PDisplayOne meter(&h.root, h.buffers(), 20000, 60.0f, -1);
  EXPECT_EQ(meter.typeCode, 18);
  struct Case {
    float in;
    float main, median;
  } const kCases[] = {
      {1.0f, 1.0f, 1.0f}, {0.5f, 0.8997f, 0.8997f}, {0.001f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f - 220.0f / 60.0f},
      {-1.0f, -1.0f, -1.0f},  // a code for "no level" passes unchanged
  };
  // 0.5 gives 1 − 6.02/60 = 0.8997, and 0.001 lands exactly at −60 dB, giving 0. A level of 0
  // reads as −220 dB, which is clamped to 0 on the main scale but not on the median scale.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    meter.main[4] = c.in;
    meter.median[4] = c.in;
    const Reading r = read(meter, 4);
    EXPECT_NEAR(r.main, c.main, 1e-4f);
    EXPECT_NEAR(r.median, c.median, 1e-4f);
  }
}

TEST(PDisplayOne, GuardsInvalidValues) {
  ParamHarness h;
  // The span argument of 0 makes the readings linear.
  PDisplayOne meter(&h.root, h.buffers(), 20000, 0.0f, 3);
  meter.main[2] = kNaN;
  meter.extra[2] = 4e11f;
  meter.overlay[2] = -4e11f;
  meter.gate[2] = -3.95e11f;
  meter.median[2] = 0.25f;
  Reading r = read(meter, 2);
  // NaN, 4e11 and −4e11 all read as 0, while −3.95e11 is limited to −3.9e11.
  EXPECT_EQ(r.main, 0.0f);
  EXPECT_EQ(r.extra, 0.0f);
  EXPECT_EQ(r.overlay, 0.0f);
  EXPECT_EQ(r.gate, -3.9e11f);
  EXPECT_EQ(r.median, 0.25f);  // linear with a span of 0
  meter.dbSpan = -55.0f;        // the magnitude counts
  r = read(meter, 2);
  // The NaN level now reads as −220 dB over a span of 55, which gives 1 − 4 = −3, clamped to 0.
  EXPECT_NEAR(r.main, std::max(0.0f, 1.0f - 220.0f / 55.0f), 1e-5f);
}

TEST(PDisplayTwo, PairsAreGuardedAndConverted) {
  ParamHarness h;
  const float range = 60.0f;
  // k = 1/(span·ln 10), so −20·k·ln(x) equals −20·log10(x)/span; for 0.5 that is 0.1003.
  const float k = 1.0f / (range * 2.3025851f);
  PDisplayTwo meter(&h.root, h.buffers(), 20001, range, k, 5);
  EXPECT_EQ(meter.typeCode, 19);
  meter.gate[1] = {0.5f, kInf};
  meter.main[1] = {-1.0f, 0.3f};
  meter.extra[1] = {-5e11f, 0.5f};
  meter.overlay[1] = {1.0f, 0.5f};
  meter.median[1] = {0.0f, 1.0f};
  float v[10];
  auto readAll = [&] { meter.readMeterTable(1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]); };
  readAll();
  // The gate pair holds an infinity, so both of its outputs read 0.
  EXPECT_EQ(v[6], 0.0f);
  EXPECT_EQ(v[7], 0.0f);
  EXPECT_EQ(v[0], -1.0f);
  EXPECT_NEAR(v[1], 1.0f + 20.0f * std::log10(0.3f) / range, 1e-5f);
  EXPECT_EQ(v[2], 0.0f);  // a failing channel clears both
  EXPECT_EQ(v[3], 0.0f);
  EXPECT_NEAR(v[4], 506.57f * k, 1e-3f);
  EXPECT_NEAR(v[5], -20.0f * k * std::log(0.5f), 1e-5f);
  EXPECT_NEAR(v[8], 1.0f - 220.0f / range, 1e-4f);
  EXPECT_NEAR(v[9], 1.0f, 1e-6f);
  // With linearSecondOverlay set, the second overlay value passes through as 0.5 and the first is
  // unchanged.
  meter.linearSecondOverlay = true;
  readAll();
  EXPECT_EQ(v[5], 0.5f);
  EXPECT_NEAR(v[4], 506.57f * k, 1e-3f);
  meter.dbSpan = 0.0f;
  readAll();
  EXPECT_EQ(v[1], 0.3f);
  EXPECT_EQ(v[4], 1.0f);
}

TEST(PDisplayTwo, HoldColourCountsDown) {
  ParamHarness h;
  PDisplayTwo meter(&h.root, h.buffers(), 20001, 60.0f, 1.0f, 5);
  // Channel 0 has a countdown of 30, so it shows the hold colour for 31 calls and then the
  // constructor's colour, 5. A channel at 0 shows 5 at once, and overrideOn switches it to the
  // override colour.
  meter.holdColour = 9;
  meter.overrideColour = 7;
  meter.holdCountdown = {30.0f, 0.0f};
  for (int call = 0; call < 31; ++call) ASSERT_EQ(meter.channelColour(0), 9) << call;
  EXPECT_EQ(meter.channelColour(0), 5);
  EXPECT_EQ(meter.channelColour(1), 5);
  meter.overrideOn = true;
  EXPECT_EQ(meter.channelColour(1), 7);
}

}  // namespace
