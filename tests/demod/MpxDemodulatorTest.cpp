/*
 * Unit tests for the MPX demodulator's stages, each driven in isolation by writing its input
 * buffers or rings directly and calling one stage at a time: the taper and carrier tables built at
 * construction, band-mask set-up and the pilot loop, carrier mixing, the RDS phase decision, the
 * stereo matrix, overlap-add output, and the frame reader. The fixture attaches a log capture
 * before constructing the demodulator so that construction-time log lines can be asserted, and the
 * FFT tables are built once per suite because the demodulator reads them when it is constructed.
 * Where a wide-vector path exists, its output is compared bit for bit with the baseline path.
 */
#include "audio/MpxDemodulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "demod/LogCapture.h"
#include "platform/RealFft.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

// A full turn in radians, used to synthesise test tones and reference curves in double precision.
constexpr double kTwoPi = 6.283185307179586;

class MpxDemodulatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RealFft::build()); }
  void SetUp() override {
    log = LogCapture::attach(config);
    demod = std::make_unique<MpxDemodulator>(&config);
  }

  // Feeds the pilot reconstruction ring directly, as stage 3 would.
  void feedPilotHop(const std::vector<float>& samples, size_t offset) {
    // Writes exactly one hop of samples, so that each call to trackPilot finds one full hop
    // waiting and reads from the same ring offsets as a real pass would.
    demod->pilotReconstructionBuffer.write(samples.data() + offset, MpxDemodulator::kHop);
  }

  // Generates a sampled sine at 192000 Hz. The default phase of 0.3 rad keeps the first sample
  // away from zero. For example, 19000 Hz advances 19000/192000 ≈ 0.0989583 cycles per sample.
  static std::vector<float> tone(double hz, double amplitude, size_t count, double phase = 0.3) {
    std::vector<float> out(count);
    for (size_t n = 0; n < count; ++n) {
      out[n] = static_cast<float>(amplitude * std::sin(kTwoPi * hz * static_cast<double>(n) / 192000.0 + phase));
    }
    return out;
  }

  TessarynInstanceConfig config;
  std::shared_ptr<LogCapture> log;
  std::unique_ptr<MpxDemodulator> demod;
};

// Checks that the fade-in and fade-out tapers are mirror images summing to one, and that each
// analysis taper times its synthesis taper, added across the overlapping halves, gives one to
// within 1e-7. Under overlap-add, this sum is what lets the 1024-sample overlap reproduce its
// input.
TEST_F(MpxDemodulatorTest, TapersHoldTheirValuesAndCrossFadeToOne) {
  const MpxDemodulator& d = *demod;
  EXPECT_NEAR(d.fadeInWindow[0], 5.882741e-7, 1e-12);
  EXPECT_NEAR(d.fadeInWindow[511], 0.499233, 1e-6);
  EXPECT_NEAR(d.fadeInWindow[512], 0.500767, 1e-6);
  EXPECT_NEAR(d.fadeInWindow[1023], 0.9999994, 1e-7);
  EXPECT_EQ(d.fadeOutWindow[0], d.fadeInWindow[1023]);
  // A curve built in double would start near 6.17e-5.
  EXPECT_NEAR(d.synthesisFadeInWindow[0], 6.307825e-5, 1e-10);
  EXPECT_NEAR(d.synthesisFadeInWindow[1023], 1.000001, 1e-6);
  EXPECT_NEAR(d.synthesisFadeOutWindow[1023], 6.307825e-5, 1e-10);
  int inPeak = 0;
  int outPeak = 0;
  for (int i = 0; i < 1024; ++i) {
    if (d.synthesisFadeInWindow[i] > d.synthesisFadeInWindow[inPeak]) inPeak = i;
    if (d.synthesisFadeOutWindow[i] > d.synthesisFadeOutWindow[outPeak]) outPeak = i;
    EXPECT_NEAR(d.fadeInWindow[i] + d.fadeOutWindow[i], 1.0, 3e-8) << i;
    const double sum = static_cast<double>(d.fadeInWindow[i] * d.synthesisFadeInWindow[i]) +
                       static_cast<double>(d.fadeOutWindow[i] * d.synthesisFadeOutWindow[i]);
    EXPECT_NEAR(sum, 1.0, 1e-7) << i;
  }
  // The synthesis curve goes above one inside the overlap, peaking at 1.131 at index 660. It must
  // not be capped at one, or the products would no longer sum to one.
  EXPECT_EQ(inPeak, 660);
  EXPECT_NEAR(d.synthesisFadeInWindow[660], 1.131234, 1e-6);
  EXPECT_EQ(outPeak, 363);
  EXPECT_NEAR(d.fadeInWindow[0] * d.synthesisFadeInWindow[0], 3.71073e-11, 1e-15);
  EXPECT_NEAR(d.fadeInWindow[511] * d.synthesisFadeInWindow[511], 0.4986885, 1e-7);
  EXPECT_NEAR(d.fadeInWindow[512] * d.synthesisFadeInWindow[512], 0.5013116, 1e-7);
}

// Each carrier table holds 4096 steps per pilot cycle plus guard entries up to index 4097, so
// interpolation between entries i and i+1 never reads past the end. The stereo and RDS columns are
// the pilot phase times two and three.
TEST_F(MpxDemodulatorTest, CarrierTables) {
  const MpxDemodulator& d = *demod;
  const CarrierEntry& e0 = d.carrierTable[0];
  EXPECT_EQ(e0.pilotSine, 0.0f);
  EXPECT_EQ(e0.stereoSine, 0.0f);
  EXPECT_EQ(e0.rdsSine, 0.0f);
  EXPECT_EQ(e0.stereoCosine, 1.0f);
  EXPECT_EQ(d.rdsCosineTable[0], 1.0f);
  // Entry 1024 is a quarter pilot cycle: the stereo sine is sin(π), which rounds to a tiny nonzero
  // value rather than exact zero, and the RDS sine is sin(3π/2) = -1.
  const CarrierEntry& quarter = d.carrierTable[1024];
  EXPECT_NE(quarter.stereoSine, 0.0f);
  EXPECT_LT(std::fabs(quarter.stereoSine), 1e-15f);
  EXPECT_EQ(quarter.rdsSine, -1.0f);
  EXPECT_EQ(quarter.stereoCosine, -1.0f);
  EXPECT_FLOAT_EQ(d.rdsCosineTable[1024], -2.4492937e-16f);
  EXPECT_FLOAT_EQ(d.carrierTable[4096].pilotSine, -2.4492937e-16f);
  for (int j = 0; j < 4098; ++j) {
    const double u = j / 4096.0;
    ASSERT_NEAR(d.carrierTable[j].stereoCosine, std::cos(2 * kTwoPi * u), 1e-7) << j;
    ASSERT_NEAR(d.rdsCosineTable[j], std::cos(3 * kTwoPi * u), 1e-7) << j;
  }
}

// At 192000 Hz the nominal loop step is 2π·19000/192000 ≈ 0.6217736 rad per sample. The test then
// checks that a second call at the same rate keeps the existing masks but still restores the
// nominal frequency.
TEST_F(MpxDemodulatorTest, SetupBandMasksSetsTheLoopAndSkipsBuiltMasks) {
  demod->setupBandMasks(192000);
  EXPECT_FLOAT_EQ(demod->pllNominalFrequency, 0.6217736f);
  EXPECT_FLOAT_EQ(demod->pllTwoSinNominal, 1.1649555f);
  EXPECT_FLOAT_EQ(demod->pllQuadratureScale, 0.8584019f);
  EXPECT_EQ(demod->pllFrequency, demod->pllNominalFrequency);

  // A heap copy of the mask is used because a band mask may be too large for the stack. The copy
  // later shows that nothing other than the deliberately poked gain differs.
  auto before = std::make_unique<BandMask>(demod->pilotBandMask);
  demod->pilotBandMask.gains[900] = 5.0f;  // a skipped rebuild leaves even this
  demod->pllFrequency = 0.62f;
  demod->pllPhase = 1.0f;
  demod->setupBandMasks(192000);
  EXPECT_EQ(demod->pilotBandMask.gains[900], 5.0f);
  demod->pilotBandMask.gains[900] = before->gains[900];
  EXPECT_EQ(std::memcmp(demod->pilotBandMask.gains, before->gains, sizeof before->gains), 0);
  EXPECT_EQ(demod->pllFrequency, demod->pllNominalFrequency);
  // The re-setup resets the frequency but not the phase, so a loop that is already running keeps
  // its phase.
  EXPECT_EQ(demod->pllPhase, 1.0f);

  // At 96000 Hz the nominal step lies above the bound; the first update clamps.
  demod->setupBandMasks(96000);
  // The step doubles to 2π·19000/96000 ≈ 1.2435472, which lies above pllMaxFrequency. One silent
  // hop is enough for the update to clamp it to that bound.
  EXPECT_FLOAT_EQ(demod->pllNominalFrequency, 1.2435472f);
  feedPilotHop(std::vector<float>(3072, 0.0f), 0);
  demod->trackPilot();
  EXPECT_EQ(demod->pllFrequency, demod->pllMaxFrequency);
}

TEST_F(MpxDemodulatorTest, PilotLoopLocksOntoA19kHzPilot) {
  demod->setupBandMasks(192000);
  EXPECT_EQ(demod->pllPhase, 0.0f);
  // 0.00405 is the mean square of a sine of amplitude 0.09 (0.09²/2). The tone used below
  // therefore matches the initial power estimate, and the estimate should stay within 2% of it.
  EXPECT_EQ(demod->pilotPower, 0.00405f);
  const size_t hops = 40;
  const std::vector<float> pilot = tone(19000, 0.09, hops * 3072);
  // Each hop is fed and tracked before the next one. After every hop, each stored phase must lie
  // in [0, 1) and the frequency must stay within its bounds.
  for (size_t h = 0; h < hops; ++h) {
    feedPilotHop(pilot, h * 3072);
    demod->trackPilot();
    for (uint32_t i = 0; i < 3072; ++i) {
      ASSERT_GE(demod->pilotPhaseBuffer[i], 0.0f);
      ASSERT_LT(demod->pilotPhaseBuffer[i], 1.0f);
      ASSERT_GE(demod->pllFrequency, demod->pllMinFrequency);
      ASSERT_LE(demod->pllFrequency, demod->pllMaxFrequency);
    }
  }
  EXPECT_NEAR(demod->pllFrequency, 0.6217736f, 1e-5);
  EXPECT_NEAR(demod->pilotPower, 0.00405f, 0.00405f * 0.02f);
  const size_t last = (hops - 1) * 3072;
  // Once locked, consecutive phases step by 19000/192000 cycles, wrapping at one. The
  // reconstructed sine 0.09·sin(2π·phase) then matches the input tone to within 1e-3.
  for (uint32_t i = 1; i < 3072; ++i) {
    double step = demod->pilotPhaseBuffer[i] - demod->pilotPhaseBuffer[i - 1];
    if (step < 0) step += 1;
    ASSERT_NEAR(step, 0.0989583, 1e-4) << i;
    ASSERT_NEAR(pilot[last + i], 0.09 * std::sin(kTwoPi * demod->pilotPhaseBuffer[i]), 1e-3) << i;
  }
  // The output ring holds the phase one sample ahead.
  std::vector<float> ahead(3072 * hops);
  // The whole output ring is drained at once: 40 hops of 3072 phases fit in it, and the last hop
  // starts at offset 39·3072.
  ASSERT_EQ(demod->pilotOutputBuffer.read(ahead.data(), 3072 * hops, 3072 * hops), 3072 * hops);
  for (uint32_t i = 0; i < 3072; ++i) {
    ASSERT_GE(ahead[last + i], 0.0f);
    ASSERT_LT(ahead[last + i], 1.0f);
    double lead = ahead[last + i] - demod->pilotPhaseBuffer[i];
    if (lead < 0) lead += 1;
    ASSERT_NEAR(lead, 0.0989583, 1e-5) << i;
  }
}

// The first case lies inside the bounds and is tracked to about 2π·19100/192000. The 19300 Hz and
// 18700 Hz cases lie outside, so zero tolerance requires the exact clamp values. These equal the
// steps for 19200 Hz and 18800 Hz.
TEST_F(MpxDemodulatorTest, PilotLoopFrequencyStaysWithinItsBounds) {
  const struct {
    double hz;
    float expected;
    float tolerance;
  } cases[] = {{19100, 0.6250459f, 1e-4f}, {19300, 0.62831855f, 0.0f}, {18700, 0.6152286f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    demod = std::make_unique<MpxDemodulator>(&config);
    demod->setupBandMasks(192000);
    const std::vector<float> pilot = tone(c.hz, 0.09, 60 * 3072);
    for (size_t h = 0; h < 60; ++h) {
      feedPilotHop(pilot, h * 3072);
      demod->trackPilot();
    }
    EXPECT_NEAR(demod->pllFrequency, c.expected, c.tolerance);
  }
}

// One hop of silence multiplies the power estimate by about 0.7355, while the phases keep
// advancing inside [0, 1).
TEST_F(MpxDemodulatorTest, PilotLoopOnSilenceDecaysThePower) {
  demod->setupBandMasks(192000);
  feedPilotHop(std::vector<float>(3072, 0.0f), 0);
  demod->trackPilot();
  EXPECT_NEAR(demod->pilotPower / 0.00405f, 0.7355, 1e-4);
  for (uint32_t i = 0; i < 3072; ++i) {
    ASSERT_GE(demod->pilotPhaseBuffer[i], 0.0f);
    ASSERT_LT(demod->pilotPhaseBuffer[i], 1.0f);
  }
}

TEST_F(MpxDemodulatorTest, PilotLoopGuardsItsState) {
  demod->setupBandMasks(192000);
  // No power: no correction, the frequency relaxes toward nominal.
  demod->pilotPower = 0.0f;
  // With zero power the loop applies no correction. A NaN frequency is then replaced by the lower
  // bound instead of propagating, and the expected first phase is worked out from that bound and
  // wrapped into [0, 1).
  demod->pllFrequency = std::numeric_limits<float>::quiet_NaN();
  demod->pllPhase = 0.0f;
  feedPilotHop(std::vector<float>(3072, 0.0f), 0);
  demod->trackPilot();
  // A NaN frequency update comes out as the lower bound: phase after sample 0.
  const float u = (demod->pllMinFrequency + 3.1415927f) * demod->pllCyclesPerRadian + 0.5f;
  EXPECT_EQ(demod->pilotPhaseBuffer[0], u < 1.0f ? u : u - 1.0f);
  EXPECT_TRUE(std::isfinite(demod->pllFrequency));

  // A NaN phase restarts at zero rather than turning every later phase into NaN.
  demod->pllPhase = std::numeric_limits<float>::quiet_NaN();
  feedPilotHop(std::vector<float>(3072, 0.0f), 0);
  demod->trackPilot();
  EXPECT_EQ(demod->pllPhase, 0.0f);

  // A huge finite sample overflows the power: it restarts from its initial value.
  std::vector<float> huge(3072, 0.0f);
  huge[100] = 1e30f;
  feedPilotHop(huge, 0);
  demod->trackPilot();
  // 1e30 squared overflows to infinity, and the loop treats a non-finite power as a reason to
  // restart it from kInitialPilotPower.
  EXPECT_EQ(demod->pilotPower, MpxDemodulator::kInitialPilotPower);
}

TEST_F(MpxDemodulatorTest, PhaseOfExactlyPiStaysAndGivesOneHalf) {
  for (const float target : {3.1415927f, -3.1415927f}) {
    SCOPED_TRACE(target);
    demod = std::make_unique<MpxDemodulator>(&config);
    demod->setupBandMasks(192000);
    // The relaxation step below mirrors the loop's own update with zero power. This lets the start
    // phase be searched with nextafter until start + f lands exactly on ±π in float.
    demod->pilotPower = 0.0f;  // no correction: the phase advances by f alone
    // The frequency after the first update, as the loop forms it.
    const float relax = (1.0f - 0.0f) * 0.001f;
    const float f = (1.0f - relax) * demod->pllFrequency + relax * demod->pllNominalFrequency;
    float start = target - f;
    while (start + f != target) start = std::nextafter(start, target > 0 ? 4.0f : -4.0f);
    demod->pllPhase = start;
    feedPilotHop(std::vector<float>(3072, 0.0f), 0);
    demod->trackPilot();
    // Both +π and -π are kept as they are, not wrapped, and both map to exactly half a cycle.
    EXPECT_EQ(demod->pilotPhaseBuffer[0], 0.5f);
  }
}

TEST_F(MpxDemodulatorTest, PilotReadBackWrapsAndZeroFillsAShortRing) {
  const std::vector<float> pilot = tone(19000, 0.09, 3072);
  // Reference: the same samples from ring index 0.
  MpxDemodulator& reference = *demod;
  reference.setupBandMasks(192000);
  feedPilotHop(pilot, 0);
  reference.trackPilot();

  // The read and write positions are moved to 3000 so that reading the hop wraps past the 4096
  // boundary. The phases must match a read from index 0 bit for bit.
  auto wrapped = std::make_unique<MpxDemodulator>(&config);
  wrapped->setupBandMasks(192000);
  wrapped->pilotReconstructionBuffer.setPositionsForTest(3000, 3000);
  wrapped->pilotReconstructionBuffer.write(pilot.data(), 3072);
  wrapped->trackPilot();
  EXPECT_EQ(wrapped->pilotReconstructionBuffer.getReadPosition(), 3000u + 3072u);
  EXPECT_EQ(std::memcmp(wrapped->pilotPhaseBuffer, reference.pilotPhaseBuffer, sizeof reference.pilotPhaseBuffer), 0);

  // With only 1000 samples, or none, readable, the read position advances only by what was there.
  // The output ring still receives a full hop of 3072 phases, and one "Buffer empty" line is
  // logged per case.
  for (const uint32_t readable : {1000u, 0u}) {
    SCOPED_TRACE(readable);
    auto shortRing = std::make_unique<MpxDemodulator>(&config);
    shortRing->setupBandMasks(192000);
    shortRing->pilotReconstructionBuffer.write(pilot.data(), readable);
    shortRing->trackPilot();
    EXPECT_EQ(shortRing->pilotReconstructionBuffer.getReadPosition(), readable);
    EXPECT_EQ(shortRing->pilotOutputBuffer.available(), 3072u);
    const std::string line = "Buffer empty, but 3072 samples requested @ MPXD.pilotReconstructionBuffer (reading " +
                             std::to_string(readable) + " instead, sliding size 3072)";
    EXPECT_TRUE(log->waitFor(line));
    // The zero-filled tail drives the loop like silence: compare with a ring
    // that held the zeros itself.
    auto zeros = std::make_unique<MpxDemodulator>(&config);
    zeros->setupBandMasks(192000);
    std::vector<float> padded(pilot.begin(), pilot.begin() + readable);
    padded.resize(3072, 0.0f);
    zeros->pilotReconstructionBuffer.write(padded.data(), 3072);
    zeros->trackPilot();
    EXPECT_EQ(std::memcmp(zeros->pilotPhaseBuffer, shortRing->pilotPhaseBuffer, sizeof zeros->pilotPhaseBuffer), 0);
  }
  log->drain();
  // Exactly two lines are expected, one per short-ring case; the wrapped read above logs nothing.
  EXPECT_EQ(log->count("Buffer empty"), 2u);
}

// The detector angles on 32-byte vectors and on the baseline give the same bits,
// zero vectors (NaN), signed zeros, NaN samples and the seam at entry 4 included.
TEST(DetectorAngles, WideVectorsGiveTheBaselineBits) {
  // The comparison needs the wide path, so processors without it skip the test instead of
  // comparing the baseline with itself.
  if (!MpxDemodulator::hasWideVectors()) GTEST_SKIP() << "no 32-byte vectors on this processor";
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-0.2f, 0.2f);
  std::vector<float> samples(MpxDemodulator::kHop);
  for (float& s : samples) s = value(random);
  for (uint32_t i = 0; i < 12; ++i) samples[i] = 0.0f;          // zero vectors at the start
  for (uint32_t i = 100; i < 104; ++i) samples[i] = -0.0f;      // and signed zeros later
  samples[205] = std::numeric_limits<float>::quiet_NaN();
  samples[3071] = 1e-38f;
  std::vector<float> wide(MpxDemodulator::kHop);
  std::vector<float> baseline(MpxDemodulator::kHop);
  // A previous sample of zero makes entry 0 a zero vector as well, and 0.05 makes it non-zero, so
  // both starting states are compared.
  for (const float previous : {0.0f, 0.05f}) {
    MpxDemodulator::detectorAngles(samples.data(), previous, -0.03f, 0.8584019f, wide.data(), true);
    MpxDemodulator::detectorAngles(samples.data(), previous, -0.03f, 0.8584019f, baseline.data(), false);
    EXPECT_EQ(std::memcmp(wide.data(), baseline.data(), sizeof(float) * wide.size()), 0);
  }
  EXPECT_TRUE(std::isnan(wide[5]));
  // The NaN at sample 205 shows up at angle 206, so each angle combines a sample with the one
  // before it.
  EXPECT_TRUE(std::isnan(wide[206]));
  EXPECT_FALSE(std::isnan(wide[3000]));
}

// Fixes the inputs as a constant 0.5 analysis block and a constant phase of 0.3. Each product is
// then half a carrier value, which expectProducts checks against a hand interpolation between
// table entries.
class MixingTest : public MpxDemodulatorTest {
 protected:
  void SetUp() override {
    MpxDemodulatorTest::SetUp();
    demod->setupBandMasks(192000);
    for (uint32_t n = 0; n < 4096; ++n) demod->analysisBlock[n] = 0.5f;
    for (uint32_t n = 0; n < 3072; ++n) demod->pilotPhaseBuffer[n] = 0.3f;
  }

  struct Carriers {
    float stereoSine, rdsSine, stereoCosine, rdsCosine;
  };
  // Linear interpolation between entries i and i+1 with weight f, done in float in the same order
  // as the mixer, so that results can be compared with exact equality.
  Carriers interpolate(uint32_t i, float f) const {
    const float w = 1.0f - f;
    const CarrierEntry& a = demod->carrierTable[i];
    const CarrierEntry& b = demod->carrierTable[i + 1];
    return {w * a.stereoSine + f * b.stereoSine, w * a.rdsSine + f * b.rdsSine,
            w * a.stereoCosine + f * b.stereoCosine,
            w * demod->rdsCosineTable[i] + f * demod->rdsCosineTable[i + 1]};
  }
  void expectProducts(uint32_t n, const Carriers& c) const {
    // The difference and quadrature products carry a factor of two that the RDS products do not.
    // The expected expressions are written in the mixer's own rounding order.
    EXPECT_EQ(demod->differenceBandBuffer[n], (c.stereoSine + c.stereoSine) * 0.5f) << n;
    EXPECT_EQ(demod->rdsSineBandBuffer[n], c.rdsSine * 0.5f) << n;
    EXPECT_EQ(demod->rdsCosineBandBuffer[n], c.rdsCosine * 0.5f) << n;
    EXPECT_EQ(demod->quadBandBuffer[n], (c.stereoCosine * 0.5f) * 2.0f) << n;
  }
};

TEST_F(MixingTest, TablePositions) {
  // These four phases cover the table start, a quarter cycle, the last float below one and NaN, at
  // sample positions 0 to 3.
  demod->pilotPhaseBuffer[0] = 0.0f;
  demod->pilotPhaseBuffer[1] = 0.25f;
  demod->pilotPhaseBuffer[2] = 0.99999994f;
  demod->pilotPhaseBuffer[3] = std::numeric_limits<float>::quiet_NaN();
  demod->mixCarriers();
  // Phase 0 selects entry 0: both sines are zero, the RDS cosine gives 1·0.5, and the quadrature
  // product gives 1·0.5·2.
  EXPECT_EQ(demod->differenceBandBuffer[0], 0.0f);
  EXPECT_EQ(demod->rdsSineBandBuffer[0], 0.0f);
  EXPECT_EQ(demod->rdsCosineBandBuffer[0], 0.5f);
  EXPECT_EQ(demod->quadBandBuffer[0], 1.0f);
  expectProducts(1, interpolate(1024, 0.0f));
  EXPECT_EQ(demod->rdsSineBandBuffer[1], -0.5f);
  EXPECT_EQ(demod->quadBandBuffer[1], -1.0f);
  // The largest float below 1: entries 4095 and 4096, never 4097.
  EXPECT_EQ(0.99999994f * 4096.0f, 4095.999755859375f);
  expectProducts(2, interpolate(4095, 0.999755859375f));
  // NaN indexes entry 0 and gives NaN products.
  EXPECT_TRUE(std::isnan(demod->quadBandBuffer[3]));
}

TEST_F(MixingTest, WideVectorsGiveTheBaselineBits) {
  if (!MpxDemodulator::hasWideVectors()) GTEST_SKIP() << "no 32-byte vectors on this processor";
  std::mt19937 random(9);
  std::uniform_real_distribution<float> phase(0.0f, 1.0f);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  for (uint32_t n = 0; n < 3072; ++n) demod->pilotPhaseBuffer[n] = phase(random);
  for (uint32_t n = 0; n < 4096; ++n) demod->analysisBlock[n] = sample(random);
  // Edge phases are planted at positions 5 to 11: zero, the top of the range, a negative value,
  // NaN, above one, a quarter cycle and negative zero. Both paths must treat each of them
  // identically.
  const float edges[] = {0.0f, 0.99999994f, -0.25f, std::numeric_limits<float>::quiet_NaN(), 1.5f, 0.25f, -0.0f};
  for (uint32_t k = 0; k < 7; ++k) demod->pilotPhaseBuffer[5 + k] = edges[k];
  demod->pllFrequency = 0.62f;
  demod->mixCarriers(false);
  const std::vector<float> baseline[4] = {
      {demod->differenceBandBuffer, demod->differenceBandBuffer + 4096},
      {demod->quadBandBuffer, demod->quadBandBuffer + 4096},
      {demod->rdsSineBandBuffer, demod->rdsSineBandBuffer + 4096},
      {demod->rdsCosineBandBuffer, demod->rdsCosineBandBuffer + 4096}};
  demod->mixCarriers(true);
  const float* wide[4] = {demod->differenceBandBuffer, demod->quadBandBuffer, demod->rdsSineBandBuffer,
                          demod->rdsCosineBandBuffer};
  for (int b = 0; b < 4; ++b) EXPECT_EQ(std::memcmp(wide[b], baseline[b].data(), sizeof(float) * 4096), 0) << b;
}

// Samples 3072 to 4095 have no tracked phase, so the mixer continues from phase[3071] by
// pllFrequency·pllCyclesPerRadian per sample and wraps at one. With an increment of about 0.1 from
// 0.95, eight steps end near 0.75.
TEST_F(MixingTest, ExtrapolatesPastTheHopAndWrapsAtOne) {
  demod->pllFrequency = 0.62831855f;
  const float inc = demod->pllFrequency * demod->pllCyclesPerRadian;
  demod->pilotPhaseBuffer[3071] = 0.95f;
  demod->mixCarriers();
  float phase = 0.95f;
  for (uint32_t n = 3072; n < 3080; ++n) {
    phase = phase + inc;
    if (phase >= 1.0f) phase = phase - 1.0f;
    const float t = phase * 4096.0f;
    const uint32_t i = static_cast<uint32_t>(t);
    expectProducts(n, interpolate(i, t - static_cast<float>(i)));
  }
  EXPECT_NEAR(phase, 0.95 + 8 * 0.1 - 1, 1e-5);

  // A sum of exactly 1.0 becomes 0.0.
  float start = 1.0f - inc;
  while (start + inc != 1.0f) start = std::nextafter(start, 2.0f);
  demod->pilotPhaseBuffer[3071] = start;
  demod->mixCarriers();
  EXPECT_EQ(demod->differenceBandBuffer[3072], 0.0f);
  EXPECT_EQ(demod->rdsCosineBandBuffer[3072], 0.5f);
}

// Quadrature is chosen only when the cosine band's energy is strictly greater than the sine
// band's. Ties, silence, any NaN and inf against inf therefore all choose the sine product.
TEST_F(MpxDemodulatorTest, RdsPhaseDecision) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float sine, cosine;
    bool expected;
  } cases[] = {
      {"silence", 0.0f, 0.0f, false},       {"equal energies", 0.3f, -0.3f, false},
      {"cosine stronger", 0.1f, 0.2f, true}, {"sine stronger", 0.2f, 0.1f, false},
      {"NaN in sine", nan, 0.2f, false},     {"NaN in cosine", 0.1f, nan, false},
      {"infinite cosine", 0.1f, inf, true},  {"both infinite", inf, inf, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is preset to the opposite of the expected answer, so each case shows that the
    // decision overwrites it and not that it was left alone.
    demod->rdsQuadrature = !c.expected;
    for (uint32_t j = 0; j < 4096; ++j) {
      demod->rdsSineBandBuffer[j] = j == 7 ? c.sine : 0.0f;
      demod->rdsCosineBandBuffer[j] = j == 7 ? c.cosine : 0.0f;
    }
    demod->detectRdsPhase();
    EXPECT_EQ(demod->rdsQuadrature, c.expected);
  }
}

// Left is the sum and right is the difference of the audio and difference bands. Each half is
// checked with the other band set to zero.
TEST_F(MpxDemodulatorTest, StereoMatrix) {
  std::mt19937 random(8);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // Slots 4096 to 4127 are filled with a sentinel, 9.0, so the test can show that the matrix
  // writes only the 4096-sample block.
  for (uint32_t j = 4096; j < 4128; ++j) demod->leftChannelBuffer[j] = demod->rightChannelBuffer[j] = 9.0f;
  for (uint32_t j = 0; j < 4096; ++j) {
    demod->audioBandBuffer[j] = value(random);
    demod->differenceBandBuffer[j] = 0.0f;
  }
  demod->matrixStereo();
  for (uint32_t j = 0; j < 4096; ++j) {
    ASSERT_EQ(demod->leftChannelBuffer[j], demod->audioBandBuffer[j]);
    ASSERT_EQ(demod->rightChannelBuffer[j], demod->audioBandBuffer[j]);
  }
  for (uint32_t j = 0; j < 4096; ++j) {
    demod->audioBandBuffer[j] = 0.0f;
    demod->differenceBandBuffer[j] = value(random);
  }
  demod->matrixStereo();
  for (uint32_t j = 0; j < 4096; ++j) {
    ASSERT_EQ(demod->leftChannelBuffer[j], demod->differenceBandBuffer[j]);
    ASSERT_EQ(demod->rightChannelBuffer[j], -demod->leftChannelBuffer[j]);
  }
  for (uint32_t j = 4096; j < 4128; ++j) ASSERT_EQ(demod->leftChannelBuffer[j], 9.0f);
}

// In each mode the ring must receive the tapered copy of the chosen RDS band. The other band's
// buffer must stay exactly as it was.
TEST_F(MpxDemodulatorTest, OutputSynthesisWritesTheChosenRdsProduct) {
  for (const bool quadrature : {false, true}) {
    SCOPED_TRACE(quadrature);
    demod = std::make_unique<MpxDemodulator>(&config);
    for (uint32_t j = 0; j < 4096; ++j) {
      demod->rdsSineBandBuffer[j] = 0.25f + j * 1e-4f;
      demod->rdsCosineBandBuffer[j] = -0.5f - j * 1e-4f;
    }
    std::vector<float> chosen(quadrature ? demod->rdsCosineBandBuffer : demod->rdsSineBandBuffer,
                              (quadrature ? demod->rdsCosineBandBuffer : demod->rdsSineBandBuffer) + 4096);
    std::vector<float> other(quadrature ? demod->rdsSineBandBuffer : demod->rdsCosineBandBuffer,
                             (quadrature ? demod->rdsSineBandBuffer : demod->rdsCosineBandBuffer) + 4096);
    // A copy is tapered here so that the expected ring contents can be compared with what
    // writeOutputs produces from the demodulator's own buffer.
    demod->applySynthesisTaper(chosen.data());
    demod->rdsQuadrature = quadrature;
    demod->writeOutputs();
    std::vector<float> ring(3072);
    ASSERT_EQ(demod->rdsReconstructionBuffer.read(ring.data(), 3072, 3072), 3072u);
    // The first hop after construction adds onto zeros.
    for (uint32_t j = 0; j < 3072; ++j) ASSERT_EQ(ring[j], chosen[j]) << j;
    const float* untouched = quadrature ? demod->rdsSineBandBuffer : demod->rdsCosineBandBuffer;
    EXPECT_EQ(std::memcmp(untouched, other.data(), sizeof(float) * 4096), 0);
  }
}

// Windows of 4096 samples, advanced by one hop each, are tapered on both sides and overlap-added.
// Past the first 1024 samples the finished output must equal the raw input; the first 1024 keep
// only the fade-in product, since no earlier window overlaps them.
TEST_F(MpxDemodulatorTest, OverlapAddReproducesTheAnalysisTaperedInput) {
  // 130 windows: hops 62 and 124 store across the end of the 192000-sample ring.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> input(3072 * 130 + 1024);
  for (float& x : input) x = value(random);
  // The block is static and 64-byte aligned, which keeps it off the stack and gives vector code an
  // aligned buffer.
  alignas(64) static float block[4096];
  const auto taperAndWrite = [&](const float* window) {
    std::memcpy(block, window, sizeof block);
    for (int i = 0; i < 1024; ++i) {
      block[i] *= demod->fadeInWindow[i];
      block[3072 + i] *= demod->fadeOutWindow[i];
    }
    demod->applySynthesisTaper(block);
    demod->leftReconstructionBuffer.writeOverlapAdd(block, 4096, 3072);
  };
  std::vector<float> out;
  std::vector<float> finished(3072);
  for (size_t w = 0; w + 4096 <= input.size(); w += 3072) {
    taperAndWrite(input.data() + w);
    // Each window finishes exactly one hop of output, which is read out before the next window is
    // written.
    ASSERT_EQ(demod->leftReconstructionBuffer.read(finished.data(), 3072, 3072), 3072u);
    out.insert(out.end(), finished.begin(), finished.end());
  }
  for (size_t j = 0; j < out.size(); ++j) {
    const float expected =
        j < 1024 ? demod->fadeInWindow[j] * demod->synthesisFadeInWindow[j] * input[j] : input[j];
    ASSERT_NEAR(out[j], expected, 3e-7) << j;
  }

  // After a reset the next window's head is added onto what slots 0..1023 hold.
  std::vector<float> old(1024);
  auto& ring = demod->leftReconstructionBuffer;
  ring.setPositionsForTest(0, 1024);
  ring.read(old.data(), 1024, 1024);
  demod->reset();
  taperAndWrite(input.data());
  ASSERT_EQ(ring.read(finished.data(), 3072, 3072), 3072u);
  for (size_t j = 0; j < 1024; ++j) ASSERT_EQ(finished[j], old[j] + block[j]) << j;
  for (size_t j = 1024; j < 3072; ++j) ASSERT_EQ(finished[j], block[j]) << j;
}

TEST_F(MpxDemodulatorTest, FullOutputRingRefusesItsWindowAlone) {
  // 187904 is 192000 - 4096, the last fill level at which a whole 4096-sample window still fits in
  // the left ring. One sample more and that ring refuses the window, while the right, RDS and
  // quadrature rings still take their hop.
  for (const uint64_t waiting : {187904u, 187905u}) {
    SCOPED_TRACE(waiting);
    demod = std::make_unique<MpxDemodulator>(&config);
    demod->leftReconstructionBuffer.setPositionsForTest(0, waiting);
    demod->writeOutputs();
    EXPECT_EQ(demod->leftReconstructionBuffer.getWritePosition(), waiting == 187904u ? waiting + 3072 : waiting);
    EXPECT_EQ(demod->rightReconstructionBuffer.available(), 3072u);
    EXPECT_EQ(demod->rdsReconstructionBuffer.available(), 3072u);
    EXPECT_EQ(demod->quadReconstructionBuffer.available(), 3072u);
  }
  EXPECT_TRUE(log->waitFor("Buffer too full: cannot write 4096 samples in sliding window @ MPXD.leftReconstructionBuffer"));
  log->drain();
  // Only the refused case logs, so exactly one "Buffer too full" line is expected.
  EXPECT_EQ(log->count("Buffer too full"), 1u);
}

// Feeds a 1000 Hz tone into the input ring in chosen amounts after set-up and reset, so each test
// controls exactly how many samples readBlock finds.
class ReadBlockTest : public MpxDemodulatorTest {
 protected:
  void SetUp() override {
    MpxDemodulatorTest::SetUp();
    demod->setupBandMasks(192000);
    demod->reset();
    input = tone(1000, 0.3, 20000);
  }
  void push(size_t count) {
    demod->inputBuffer.write(input.data() + pushed, static_cast<uint32_t>(count));
    pushed += count;
  }
  std::vector<float> input;
  size_t pushed = 0;
  DemodulatedFrame frames[3072];
};

TEST_F(ReadBlockTest, NeedsAWholeWindow) {
  // One sample short of a window: readBlock must return 0 without touching the frames, consuming
  // input or writing the pilot ring.
  push(4095);
  for (auto& f : frames) f.left = 42.0f;
  EXPECT_EQ(demod->readBlock(frames, 3072), 0u);
  EXPECT_EQ(frames[0].left, 42.0f);
  EXPECT_EQ(demod->inputBuffer.available(), 4095u);
  EXPECT_EQ(demod->pilotReconstructionBuffer.getWritePosition(), 0u);

  push(1);
  // The 4096th sample completes a window. One pass consumes a hop of 3072 samples and leaves the
  // 1024-sample overlap for the next window, and the composite field carries the raw input bits.
  EXPECT_EQ(demod->readBlock(frames, 3072), 3072u);
  EXPECT_EQ(demod->inputBuffer.available(), 1024u);
  for (uint32_t i = 0; i < 3072; ++i) ASSERT_EQ(std::memcmp(&frames[i].composite, &input[i], 4), 0) << i;
  EXPECT_EQ(demod->readBlock(frames, 3072), 0u);
}

TEST_F(ReadBlockTest, MaxFramesLimitsTheRead) {
  push(4096);
  // A read limited to 1000 frames leaves the rest of the hop, 3072 - 1000 = 2072 frames, in the
  // output rings. The next read returns those frames without running another pass.
  EXPECT_EQ(demod->readBlock(frames, 1000), 1000u);
  EXPECT_EQ(demod->leftReconstructionBuffer.available(), 2072u);
  EXPECT_EQ(demod->readBlock(frames, 3072), 2072u);
}

TEST_F(ReadBlockTest, FrameLayoutFollowsTheRings) {
  static_assert(offsetof(DemodulatedFrame, left) == 0 && offsetof(DemodulatedFrame, right) == 4 &&
                offsetof(DemodulatedFrame, quad) == 8 && offsetof(DemodulatedFrame, pilot) == 12 &&
                offsetof(DemodulatedFrame, rds) == 16 && offsetof(DemodulatedFrame, composite) == 20);
  // A single pass is run by hand here, so that the rings can be inspected before readBlock
  // consumes them.
  push(4096);
  demod->process();
  std::vector<float> left(3072), right(3072), pilot(3072), rds(3072), quad(3072);
  // Copies of the rings' finished samples, read without consuming them.
  auto peek = [](auto& ring, std::vector<float>& into) {
    const uint64_t r = ring.getReadPosition();
    const uint64_t w = ring.getWritePosition();
    ring.read(into.data(), 3072, 3072);
    ring.setPositionsForTest(r, w);
  };
  peek(demod->leftReconstructionBuffer, left);
  peek(demod->rightReconstructionBuffer, right);
  peek(demod->pilotOutputBuffer, pilot);
  peek(demod->rdsReconstructionBuffer, rds);
  peek(demod->quadReconstructionBuffer, quad);
  // Counts that are not whole groups of four frames, as well as whole blocks.
  ASSERT_EQ(demod->readBlock(frames, 1001), 1001u);
  ASSERT_EQ(demod->readBlock(frames + 1001, 3072), 2071u);
  for (uint32_t i = 0; i < 3072; ++i) {
    ASSERT_EQ(frames[i].left, left[i]);
    ASSERT_EQ(frames[i].right, right[i]);
    ASSERT_EQ(frames[i].quad, quad[i]);
    ASSERT_EQ(frames[i].pilot, pilot[i]);
    ASSERT_EQ(frames[i].rds, rds[i]);
  }
}

TEST_F(ReadBlockTest, ResetEmptiesTheOutputRingsButNotTheInput) {
  // After one pass, 3024 samples remain, which is short of a window, so process() does nothing.
  // 100 more give 3124. A repeated reset changes nothing further, and the input is kept, so only
  // 972 more samples are needed for the next window.
  push(4096 + 2000);
  EXPECT_EQ(demod->readBlock(frames, 3072), 3072u);
  demod->process();  // 3024 left: nothing happens
  push(100);
  demod->reset();
  demod->reset();
  EXPECT_EQ(demod->inputBuffer.available(), 3124u);
  EXPECT_EQ(demod->leftReconstructionBuffer.getWritePosition(), 0u);
  EXPECT_EQ(demod->pilotReconstructionBuffer.getWritePosition(), 0u);
  EXPECT_EQ(demod->readBlock(frames, 3072), 0u);
  push(4096 - 3124);
  EXPECT_EQ(demod->readBlock(frames, 3072), 3072u);
  EXPECT_EQ(demod->readBlock(frames, 3072), 0u);
  // Three reset lines are expected: one from SetUp and the two calls here.
  EXPECT_TRUE(log->waitFor("Demodulator reset", 3));
}

TEST_F(ReadBlockTest, PilotRingOffsetsCycle) {
  push(4096 + 3072 * 4);
  // Each pass moves the pilot ring's write position by 3072, which modulo 4096 steps back by 1024:
  // 3072, 6144 → 2048, 9216 → 1024, 12288 → 0, and then 15360 → 3072 again.
  const uint64_t expected[] = {3072, 2048, 1024, 0, 3072};
  for (uint64_t e : expected) {
    ASSERT_EQ(demod->readBlock(frames, 3072), 3072u);
    EXPECT_EQ(demod->pilotReconstructionBuffer.getWritePosition() % 4096, e);
  }
}

TEST(MpxDemodulatorWithoutFft, NeitherCrashesNorTransforms) {
  // The FFT tables are released before construction and rebuilt right after. The demodulator
  // therefore keeps its missing set-up, while later tests get their tables back.
  RealFft::release();
  TessarynInstanceConfig config;
  auto log = LogCapture::attach(config);
  auto demod = std::make_unique<MpxDemodulator>(&config);
  ASSERT_TRUE(RealFft::build());
  EXPECT_FALSE(demod->hasFft());
  EXPECT_TRUE(log->waitFor("Demodulator has no FFT set-up of order 12; input is not demodulated"));
  demod->setupBandMasks(192000);
  demod->reset();
  std::vector<float> input(10000, 0.5f);
  demod->inputBuffer.write(input.data(), 10000);
  DemodulatedFrame frames[3072];
  // Even with 10000 samples buffered, a demodulator without an FFT returns no frames, writes no
  // pilot phases and leaves the power at its initial value.
  EXPECT_EQ(demod->readBlock(frames, 3072), 0u);
  EXPECT_EQ(demod->pilotReconstructionBuffer.getWritePosition(), 0u);
  EXPECT_EQ(demod->pilotPower, MpxDemodulator::kInitialPilotPower);
}

}  // namespace
