// Acceptance of the MPX demodulator on synthetic stereo MPX: gains, delays,
// band edges, pilot loop and RDS phase choice, through the probe driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/DemodulatorProbe.h"
#include "platform/RealFft.h"
#include "support/SyntheticMpx.h"

namespace {

constexpr double kPi = 3.141592653589793;
// At 192000 Hz this is half a second of frames. Each test measures only from here on, so the loop
// and the filters have settled before errors count.
constexpr size_t kHalfSecond = 96000;

struct Demodulated {
  std::vector<DemodulatedFrame> frames;
  std::vector<DemodulatorProbe::Hop> hops;
};

// Runs one probe over the whole input in a single feed call. The frame callback appends each batch
// it is given and the hop callback appends one record per hop, so the result holds every frame and
// every hop in order.
Demodulated demodulate(const std::vector<float>& input) {
  Demodulated out;
  DemodulatorProbe probe(nullptr);
  probe.feed(
      input.data(), input.size(),
      [&out](const DemodulatedFrame* frames, uint32_t count) { out.frames.insert(out.frames.end(), frames, frames + count); },
      [&out](const DemodulatorProbe::Hop& hop) { out.hops.push_back(hop); });
  return out;
}

// √(2·mean(y²)) over frames from `from` on.
template <typename Field>
double amplitude(const std::vector<DemodulatedFrame>& frames, size_t from, Field field) {
  double sum = 0;
  for (size_t n = from; n < frames.size(); ++n) {
    const double y = field(frames[n]);
    sum += y * y;
  }
  // For a sine of amplitude A, mean(y²) is A²/2, so the result is A itself; for example a 0.4 sine
  // gives 0.4. When from equals the frame count, this divides 0 by 0.
  return std::sqrt(2 * sum / static_cast<double>(frames.size() - from));
}

// Mean phase advance of the pilot output per frame, in cycles. A negative difference is taken as a
// wrap past 1 and gets 1 added. A 19100 Hz pilot at 192000 Hz gives 19100/192000 ≈ 0.0994792. At
// least from + 2 frames are needed.
double meanPilotStep(const std::vector<DemodulatedFrame>& frames, size_t from) {
  double sum = 0;
  for (size_t n = from + 1; n < frames.size(); ++n) {
    double step = frames[n].pilot - frames[n - 1].pilot;
    if (step < 0) step += 1.0;
    sum += step;
  }
  return sum / static_cast<double>(frames.size() - from - 1);
}

class DemodulatorAcceptance : public ::testing::Test {
 protected:
  // The FFT tables are built once for the suite; every test below relies on them.
  static void SetUpTestSuite() { ASSERT_TRUE(RealFft::build()); }
};

TEST_F(DemodulatorAcceptance, Row1StereoWithInPhaseRds) {
  const SyntheticMpx mpx = SyntheticMpx::row1();
  const std::vector<float> input = mpx.generate(5.0);
  const Demodulated out = demodulate(input);
  // Frames come in whole hops of 3072 after the first 1024 samples. For example 5 s is 960000
  // samples, (960000 − 1024)/3072 = 312 hops, which is 958464 frames.
  ASSERT_EQ(out.frames.size(), 3072u * ((input.size() - 1024) / 3072));

  double worstLeft = 0, worstRight = 0, worstRds = 0, worstPilot = 0, worstQuad = 0;
  for (size_t n = 0; n < out.frames.size(); ++n) {
    const DemodulatedFrame& f = out.frames[n];
    // memcmp checks that frame n carries input sample n bit for bit, so even a change of sign on a
    // zero would fail.
    ASSERT_EQ(std::memcmp(&f.composite, &input[n], sizeof(float)), 0) << n;
    if (n < kHalfSecond) continue;
    const double t = static_cast<double>(n) / SyntheticMpx::kRate;
    worstLeft = std::max(worstLeft, std::fabs(f.left - mpx.left(t)));
    worstRight = std::max(worstRight, std::fabs(f.right - mpx.right(t)));
    // With in-phase RDS, the RDS output is expected at half the injected waveform.
    worstRds = std::max(worstRds, std::fabs(f.rds - mpx.rds(t) / 2));
    worstPilot = std::max(worstPilot, cycleDistance(f.pilot, mpx.expectedPilot(n)));
    worstQuad = std::max(worstQuad, std::fabs(static_cast<double>(f.quad)));
  }
  EXPECT_LE(worstLeft, 1e-3);
  EXPECT_LE(worstRight, 1e-3);
  EXPECT_LE(worstRds, 1e-4);
  EXPECT_LE(worstPilot, 1e-3);
  EXPECT_LE(worstQuad, 2e-3);
  // Every hop must choose the in-phase RDS branch, and the pilot level of row 1 must read 0.5 at
  // the end.
  for (const auto& hop : out.hops) EXPECT_FALSE(hop.rdsQuadrature) << "hop " << hop.index;
  EXPECT_NEAR(out.hops.back().level, 0.5, 0.01);
}

TEST_F(DemodulatorAcceptance, Row2RdsPhaseChoice) {
  const struct {
    double psiDegrees;
    bool quadrature;
  } cases[] = {{0, false}, {30, false}, {60, true}, {90, true}, {180, false}, {270, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.psiDegrees);
    SyntheticMpx mpx;
    // Only the RDS waveform is taken from row 1; every other field keeps its SyntheticMpx default.
    mpx.rds = SyntheticMpx::row1().rds;
    mpx.rdsPhase = c.psiDegrees * kPi / 180;
    const Demodulated out = demodulate(mpx.generate(5.0));
    for (const auto& hop : out.hops) ASSERT_EQ(hop.rdsQuadrature, c.quadrature) << "hop " << hop.index;
    const double factor = c.quadrature ? std::sin(mpx.rdsPhase) : std::cos(mpx.rdsPhase);
    double worst = 0;
    for (size_t n = kHalfSecond; n < out.frames.size(); ++n) {
      const double t = static_cast<double>(n) / SyntheticMpx::kRate;
      worst = std::max(worst, std::fabs(out.frames[n].rds - mpx.rds(t) / 2 * factor));
    }
    EXPECT_LE(worst, 1e-4);
  }
}

TEST_F(DemodulatorAcceptance, Row3QuadratureSignal) {
  SyntheticMpx mpx;
  // A 0.1 amplitude 700 Hz tone on the quadrature path must come out on quad alone, with less than
  // 1e-3 leaking into left or right.
  mpx.quad = [](double t) { return 0.1 * std::sin(SyntheticMpx::kTwoPi * 700 * t); };
  const Demodulated out = demodulate(mpx.generate(5.0));
  double worstQuad = 0, worstLeft = 0, worstRight = 0;
  for (size_t n = kHalfSecond; n < out.frames.size(); ++n) {
    const double t = static_cast<double>(n) / SyntheticMpx::kRate;
    worstQuad = std::max(worstQuad, std::fabs(out.frames[n].quad - mpx.quad(t)));
    worstLeft = std::max(worstLeft, std::fabs(static_cast<double>(out.frames[n].left)));
    worstRight = std::max(worstRight, std::fabs(static_cast<double>(out.frames[n].right)));
  }
  EXPECT_LE(worstQuad, 1e-3);
  EXPECT_LE(worstLeft, 1e-3);
  EXPECT_LE(worstRight, 1e-3);
}

TEST_F(DemodulatorAcceptance, Row4PilotAt19100IsTracked) {
  SyntheticMpx mpx = SyntheticMpx::row1();
  mpx.pilotHz = 19100;
  const Demodulated out = demodulate(mpx.generate(5.0));
  // The output phase must advance at the true pilot rate, 19100/192000 ≈ 0.0994792 cycles per
  // frame.
  EXPECT_NEAR(meanPilotStep(out.frames, kHalfSecond), 19100.0 / 192000.0, 1e-5);
  for (const auto& hop : out.hops) {
    // With 3072 frames per hop, this keeps hops from index 32 on (32 · 3072 = 98304 ≥ 96000).
    if (hop.index * 3072 >= kHalfSecond) {
      // The loop frequency is in radians per frame: 2π · 19100/192000 ≈ 0.625046.
      EXPECT_NEAR(hop.pllFrequency, 0.625046, 1e-4) << "hop " << hop.index;
    }
  }
}

TEST_F(DemodulatorAcceptance, Row5PilotAbove19200PinsTheFrequency) {
  SyntheticMpx mpx;
  mpx.pilotHz = 19300;
  const Demodulated out = demodulate(mpx.generate(5.0));
  for (const auto& hop : out.hops) {
    if (hop.index * 3072 >= kHalfSecond) {
      // 0.62831855 is 2π · 19200/192000. The loop frequency stays pinned there, while the mean
      // step still matches 19300/192000 ≈ 0.1005208 cycles.
      EXPECT_EQ(hop.pllFrequency, 0.62831855f) << "hop " << hop.index;
    }
  }
  EXPECT_NEAR(meanPilotStep(out.frames, kHalfSecond), 0.1005208, 1e-5);
  // Static error of the proportional path: the output lags the true phase.
  double lag = 0;
  for (size_t n = kHalfSecond; n < out.frames.size(); ++n) {
    double d = mpx.expectedPilot(n) - out.frames[n].pilot;
    // Wraps the phase difference into [−0.5, 0.5] cycles so that a wrap of either phase does not
    // count as a full cycle of lag.
    d -= std::round(d);
    lag += d;
  }
  EXPECT_NEAR(lag / static_cast<double>(out.frames.size() - kHalfSecond), 0.052, 0.005);
}

TEST_F(DemodulatorAcceptance, Row6PilotLevel) {
  const struct {
    double amplitude;
    double level;
  } cases[] = {{0, 0}, {0.045, 0.25}, {0.09, 0.5}, {0.18, 1.0}, {0.3, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amplitude);
    SyntheticMpx mpx;
    mpx.pilotAmplitude = c.amplitude;
    const Demodulated out = demodulate(mpx.generate(3.0));
    EXPECT_NEAR(out.hops.back().level, c.level, 0.01);
  }
}

TEST_F(DemodulatorAcceptance, Row7AudioBandEdge) {
  const struct {
    double hz;
    double gain;
    double tolerance;
  } cases[] = {{1000, 1.0, 1e-3},      {15000, 1.0, 1e-3},     {16546.875, 0.78, 0.03},
               {16875, 0.14, 0.01},    {17343.75, 0.012, 0.002}, {18000, 0.0, 1e-3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    SyntheticMpx mpx;
    const double hz = c.hz;
    mpx.left = [hz](double t) { return 0.4 * std::sin(SyntheticMpx::kTwoPi * hz * t); };
    mpx.right = mpx.left;
    const Demodulated out = demodulate(mpx.generate(5.0));
    const double gain = amplitude(out.frames, kHalfSecond, [](const DemodulatedFrame& f) { return f.left; }) / 0.4;
    // An expected gain of zero is checked as an upper bound only, since the measured amplitude
    // cannot be negative.
    if (c.gain == 0.0) {
      EXPECT_LE(gain, c.tolerance);
    } else {
      EXPECT_NEAR(gain, c.gain, c.tolerance);
    }
  }
}

TEST_F(DemodulatorAcceptance, Row8RdsBandEdge) {
  const struct {
    double hz;
    double gain;
    double tolerance;
  } cases[] = {{1000, 1.0, 1e-3}, {2437.5, 0.41, 0.03}, {2484.375, 0.18, 0.04}, {3000, 0.0, 2e-3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    SyntheticMpx mpx;
    const double hz = c.hz;
    mpx.rds = [hz](double t) { return 0.05 * std::sin(SyntheticMpx::kTwoPi * hz * t); };
    const Demodulated out = demodulate(mpx.generate(5.0));
    // The injected amplitude is 0.05 and the RDS output carries half of it, so 0.025 is unity
    // gain.
    const double gain = amplitude(out.frames, kHalfSecond, [](const DemodulatedFrame& f) { return f.rds; }) / 0.025;
    if (c.gain == 0.0) {
      EXPECT_LE(gain, c.tolerance);
    } else {
      EXPECT_NEAR(gain, c.gain, c.tolerance);
    }
  }
}

TEST_F(DemodulatorAcceptance, Row9FrameCounts) {
  const std::vector<float> input = SyntheticMpx::row1().generate(10000.0 / SyntheticMpx::kRate);
  for (size_t n : {4095u, 4096u, 7167u, 7168u, 10000u}) {
    SCOPED_TRACE(n);
    const std::vector<float> cut(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
    // Below 4096 samples no frame is produced. For example 7167 gives (6143/3072) = 1 hop, 3072
    // frames; 7168 gives 2 hops, 6144 frames; 10000 also gives 6144.
    const size_t expected = n >= 4096 ? 3072 * ((n - 1024) / 3072) : 0;
    EXPECT_EQ(demodulate(cut).frames.size(), expected);
  }
}

TEST_F(DemodulatorAcceptance, Row10Zeros) {
  const std::vector<float> input(2 * 192000, 0.0f);
  const Demodulated out = demodulate(input);
  for (const auto& f : out.frames) {
    ASSERT_EQ(f.left, 0.0f);
    ASSERT_EQ(f.right, 0.0f);
    ASSERT_EQ(f.quad, 0.0f);
    ASSERT_EQ(f.rds, 0.0f);
  }
  for (const auto& hop : out.hops) EXPECT_FALSE(hop.rdsQuadrature);
  // The loop relaxes to the nominal step once the power is below 1e-7; where
  // its frequency stops within float rounding depends on the signed zeros that
  // reached the arc tangent, so the check starts a quarter second after 1 s.
  for (size_t n = 240000 + 1; n < out.frames.size(); ++n) {
    double step = out.frames[n].pilot - out.frames[n - 1].pilot;
    if (step < 0) step += 1.0;
    // 0.0989583 cycles is the nominal step 19000/192000.
    ASSERT_NEAR(step, 0.0989583, 1e-6) << n;
  }
}

TEST_F(DemodulatorAcceptance, Row11FirstFramesFadeIn) {
  SyntheticMpx mpx;
  mpx.pilotAmplitude = 0;
  mpx.left = [](double t) { return 0.4 * std::sin(SyntheticMpx::kTwoPi * 1000 * t); };
  mpx.right = mpx.left;
  const std::vector<float> input = mpx.generate(0.1);
  DemodulatorProbe probe(nullptr);
  std::vector<DemodulatedFrame> frames;
  probe.feed(input.data(), input.size(),
             [&frames](const DemodulatedFrame* f, uint32_t count) { frames.insert(frames.end(), f, f + count); });
  const MpxDemodulator& demod = probe.demodulator();
  ASSERT_GE(frames.size(), 1024u);
  // Without a pilot the loop starts at full gain and jitters, which leaks up to
  // about 1e-3 of difference signal into left and right for the first half
  // second; their mean, the audio band, shows the cross-fade alone.
  for (size_t j = 0; j < 1024; ++j) {
    // Frame j is expected to be input j scaled by the product of the analysis and synthesis
    // fade-in windows at j.
    const double c = static_cast<double>(demod.fadeInWindow[j]) * demod.synthesisFadeInWindow[j];
    ASSERT_NEAR((frames[j].left + frames[j].right) / 2, c * input[j], 1e-4) << j;
    ASSERT_NEAR(frames[j].left, c * input[j], 2e-3) << j;
  }
}

}  // namespace
