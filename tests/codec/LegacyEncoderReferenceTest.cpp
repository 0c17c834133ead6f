// The legacy encoder's block loop against its plain form: every channel coded on its own, one
// sample at a time, through the scalar predictor, the bisection of the level table and the
// library rounding. The encoder's fast path must give the same bits in every output and state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "codec/LegacyEncoder.h"
#include "codec/LpcPredictor.h"
#include "settings/TessarynInstanceConfig.h"
#include "support/Sha256Hex.h"

namespace {

// Stride of one channel in the flat sample and index buffers: channel c starts at c * kB, and
// plainEncodeBlock clamps n to it.
constexpr uint32_t kB = LegacyEncoder::kMaxBlock;

// Rounds to nearest with halves away from zero, so 2.5 gives 3 and -0.5 gives -1. NaN maps to 0,
// and results are held to plus or minus INT32_MAX before the cast, so a residual of 1e12 gives
// 2147483647 and INT32_MIN is never produced.
int32_t plainRounded(double q) {
  if (std::isnan(q)) return 0;
  const double r = std::round(q);
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (r >= kMax) return std::numeric_limits<int32_t>::max();
  if (r <= -kMax) return -std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// Looks up the level index for |r| through the bisection search, with a negative count treated as
// 0, then restores the sign. It writes the reconstructed residual u = ±levels[index] * step, and
// the caller feeds u into the state.
int32_t plainQuantise(const LegacyQuantizer<1>& q, int32_t count, int32_t r, double step, double& u) {
  const uint32_t magnitude = static_cast<uint32_t>(r < 0 ? -r : r);
  const auto index = static_cast<int32_t>(q.nearestLevel(magnitude, static_cast<uint32_t>(std::max(count, 0))));
  const int32_t v = r < 0 ? -index : index;
  u = (v < 0 ? -q.levels[index] : q.levels[index]) * step;
  return v;
}

// The block loop written the plain way over the encoder's own state.
uint32_t plainEncodeBlock(LegacyEncoder& e, const float* samples, int32_t* indices, uint32_t n, float& energy,
                          uint32_t& sampleCount) {
  n = std::min(n, kB);
  const auto divisor = static_cast<double>(LegacyEncoder::stepDivisor(e.rateKbps));
  // Reconstructed left and right samples are kept whole so that the energy can be summed after
  // both channel loops.
  std::vector<double> y[2] = {std::vector<double>(n), std::vector<double>(n)};
  LpcPredictor<16> predictor;
  for (int c = 0; c < 2; ++c) {
    LegacyChannelState& cs = e.channels[c];
    LegacyHistoryRing& ring = e.histories[c];
    const LegacyQuantizer<1>& q = *e.quantizers[c];
    for (uint32_t i = 0; i < n; ++i) {
      const double p = predictor.predict(ring);
      // The step is the quality scale times the RMS of the running residual power, divided by the
      // rate's divisor and floored at the quantizer's minimum step. With a zero quality scale it
      // is exactly the floor.
      const double step = std::max(q.minimumStep, (cs.qualityScale * std::sqrt(cs.residualPower)) / divisor);
      double u = 0.0;
      indices[c * kB + i] =
          plainQuantise(q, cs.levelCount, plainRounded((static_cast<double>(samples[c * kB + i]) - p) / step), step, u);
      y[c][i] = p + u;
      // The quad loop below reads these per-sample steps, so both left and right must be coded
      // before the quad channel.
      e.stepHistory[c][i] = step;
      // The power is updated from the reconstructed residual u, not from the input error, so a
      // decoder holding only the indices can follow it.
      cs.residualPower = (q.powerWeightNew * u) * u + q.powerWeightOld * cs.residualPower;
      ring.samples[ring.writePosition] = y[c][i];
      // The ring wraps at 16, and its write position always points at the oldest sample.
      ring.writePosition = (ring.writePosition + 1) % 16;
    }
  }
  float sum = 0.0f;
  for (int c = 0; c < 2; ++c) {
    // Each addition is done in double and rounded back to float, left channel first. Changing that
    // order or precision changes the energy bits.
    for (uint32_t i = 0; i < n; ++i) sum = static_cast<float>(static_cast<double>(sum) + y[c][i] * y[c][i]);
  }
  LpcPredictor<6> quad;
  LegacyHistoryRing& ring = e.histories[2];
  uint32_t silent = 1;
  for (uint32_t i = 0; i < n; ++i) {
    const double p = quad.predict(ring);
    // The quad step is the larger of the left and right steps at the same sample, divided by
    // kQuadStepDivisor and floored at kQuadMinimumStep.
    const double step = std::max(std::max(e.stepHistory[0][i], e.stepHistory[1][i]) / LegacyEncoder::kQuadStepDivisor,
                                 LegacyEncoder::kQuadMinimumStep);
    double u = 0.0;
    const int32_t v = plainQuantise(e.quadQuantizer, e.channels[2].levelCount,
                                    plainRounded((static_cast<double>(samples[2 * kB + i]) - p) / step), step, u);
    indices[2 * kB + i] = v;
    // Silence survives only if every quad index is zero, so an empty block reports 1.
    silent = v != 0 ? 0 : silent;
    ring.samples[ring.writePosition] = p + u;
    // The quad ring wraps at 6 while the left and right rings wrap at 16.
    ring.writePosition = (ring.writePosition + 1) % 6;
  }
  energy = sum;
  // The sample count covers left and right only, so it is 2n.
  sampleCount = 2 * n;
  return silent;
}

// Deterministic input without the math library: tones from integer phases, a linear
// congruential noise, and stretches of silence, overload, tiny values and non-numbers.
class InputGenerator {
 public:
  float next(int channel, int block, uint32_t i) {
    // The state advances on every call, silent blocks included, so the output depends on the exact
    // order of calls. The upper 32 bits, read as signed, give noise in [-1, 1).
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double noise = static_cast<double>(static_cast<int32_t>(state >> 32)) / 2147483648.0;
    // A global time index of 408 samples per block keeps the tones continuous across blocks. The
    // triangle period and the square half-period both depend on the channel.
    const uint64_t t = static_cast<uint64_t>(block) * 408 + i;
    const double triangle = static_cast<double>(static_cast<int64_t>((t * (7 + channel * 5)) % 512) - 256) / 256.0;
    const double square = ((t / (37 + channel)) % 2 == 0) ? 0.3 : -0.3;
    // The input kind cycles with block % 12, in step with the lengths table in the test.
    switch (block % 12) {
      case 3:
        return 0.0f;  // silence
      case 5:
        return static_cast<float>(1.7 * triangle + 0.5 * noise);  // beyond full scale
      case 7:
        return static_cast<float>(noise * 1e-5);  // around the smallest step
      case 9:
        // A NaN, an infinity or 1000 drives the NaN and clamp branches of the rounding in both
        // paths.
        if (i % 97 == 13) return std::numeric_limits<float>::quiet_NaN();
        if (i % 131 == 7) return channel == 1 ? -std::numeric_limits<float>::infinity() : 1000.0f;
        return static_cast<float>(0.2 * noise);
      default:
        return static_cast<float>(0.4 * triangle + 0.2 * square + (channel == 2 ? 0.05 : 0.02) * noise);
    }
  }

 private:
  uint64_t state = 0x9e3779b97f4a7c15ull;
};

// For each divisor, the direct lookup must agree with the bisection search at every magnitude
// below 70000. Count 0 must give index 0.
TEST(LegacyEncoderReference, DirectLevelIndexEqualsTheSearch) {
  TessarynInstanceConfig config;
  auto q = std::make_unique<LegacyQuantizer<1>>(&config);
  for (const uint32_t divisor : {1u, 2u, 16u, 32u, 512u}) {
    const uint32_t count = q->buildLevels(divisor);
    for (uint32_t m = 0; m < 70000; ++m) {
      ASSERT_EQ(q->levelIndex(m, count), q->nearestLevel(m, count)) << divisor << " " << m;
    }
    // A count the table was not built for takes the search.
    for (uint32_t m = 0; m < 100; ++m) ASSERT_EQ(q->levelIndex(m, 10), q->nearestLevel(m, 10)) << m;
    ASSERT_EQ(q->levelIndex(5, 0), 0u);
  }
}

// Two encoders built from one config run in lockstep. Every comparison uses memcmp, so any bit
// difference fails, including differences between NaN patterns or signed zeros.
TEST(LegacyEncoderReference, FastPathEqualsThePlainLoopBitForBit) {
  TessarynInstanceConfig config;
  auto fast = std::make_unique<LegacyEncoder>(&config);
  auto plain = std::make_unique<LegacyEncoder>(&config);
  std::vector<float> input(3 * kB);
  std::vector<int32_t> fastOut(3 * kB, 0);
  std::vector<int32_t> plainOut(3 * kB, 0);
  std::vector<uint8_t> record;
  InputGenerator generator;
  uint8_t fastSlots[36];
  uint8_t plainSlots[36];
  const uint32_t rates[] = {320, 400, 640, 340};
  // The twelve lengths include a single sample, an empty block and 4096, which plainEncodeBlock
  // clamps to kB.
  const uint32_t lengths[] = {408, 408, 1, 408, 0, 408, 4096, 408, 408, 200, 408, 408};
  for (int block = 0; block < 120; ++block) {
    SCOPED_TRACE(block);
    // A reset happens every 30 blocks, stepping through the four rates. Its 36 slot bytes are
    // compared and also hashed.
    if (block % 30 == 0) {
      ASSERT_EQ(fast->resetState(fastSlots, rates[block / 30]), plain->resetState(plainSlots, rates[block / 30]));
      ASSERT_EQ(std::memcmp(fastSlots, plainSlots, sizeof fastSlots), 0);
      record.insert(record.end(), fastSlots, fastSlots + sizeof fastSlots);
    }
    const uint32_t n = lengths[block % 12];
    for (int c = 0; c < 3; ++c) {
      for (uint32_t i = 0; i < n; ++i) input[c * kB + i] = generator.next(c, block, i);
    }
    // The two paths start from different energy and count values, so a path that leaves either
    // unwritten fails the comparison.
    float fastEnergy = -1.0f, plainEnergy = -2.0f;
    uint32_t fastCount = 1, plainCount = 2;
    const uint32_t fastSilent = fast->encodeBlock(input.data(), fastOut.data(), n, fastEnergy, fastCount);
    const uint32_t plainSilent = plainEncodeBlock(*plain, input.data(), plainOut.data(), n, plainEnergy, plainCount);
    ASSERT_EQ(fastSilent, plainSilent);
    ASSERT_EQ(std::memcmp(&fastEnergy, &plainEnergy, sizeof(float)), 0);
    ASSERT_EQ(fastCount, plainCount);
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(std::memcmp(&fastOut[c * kB], &plainOut[c * kB], n * sizeof(int32_t)), 0) << c;
      ASSERT_EQ(std::memcmp(fast->histories[c].samples, plain->histories[c].samples, sizeof(double) * 16), 0) << c;
      ASSERT_EQ(fast->histories[c].writePosition, plain->histories[c].writePosition) << c;
      // Only the n coded indices of each channel enter the hashed record, followed by the energy
      // bytes.
      record.insert(record.end(), reinterpret_cast<const uint8_t*>(&fastOut[c * kB]),
                    reinterpret_cast<const uint8_t*>(&fastOut[c * kB + n]));
    }
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(std::memcmp(fast->stepHistory[c], plain->stepHistory[c], n * sizeof(double)), 0) << c;
      ASSERT_EQ(std::memcmp(&fast->channels[c].residualPower, &plain->channels[c].residualPower, sizeof(double)), 0);
    }
    record.insert(record.end(), reinterpret_cast<const uint8_t*>(&fastEnergy),
                  reinterpret_cast<const uint8_t*>(&fastEnergy + 1));
    // The byte count varies deterministically between 250 and 549 per block. Each encoder is given
    // its own energy and count, so its quality scales stay in step for the next block.
    const uint32_t bytes = 250 + static_cast<uint32_t>(block * 37 % 300);
    fast->updateBitBudget(10625, bytes, fastEnergy, fastCount);
    plain->updateBitBudget(10625, bytes, plainEnergy, plainCount);
  }
  // The same run as coded before the fast path existed.
  EXPECT_EQ(sha256Hex(record), "510320b753e67618a55d22534763e0d5df03f60868cb5aa9eff48f50ad3c9665") << record.size();
}

}  // namespace
