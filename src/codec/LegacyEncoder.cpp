#include "codec/LegacyEncoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "logging/LogEntry.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

constexpr uint32_t kHistoryLength = 16;
constexpr uint32_t kQuadLength = 6;
constexpr double kOneOver255 = 1.0 / 255.0;

// (x - P) / step rounded to the nearest integer, halves away from zero, held
// within the 32-bit range (a NaN quotient codes as 0). The same value as
// std::round and the limits, without the library call: below 2^31 in magnitude the
// truncation is exact and so is q - trunc(q) (same sign, trunc(q) at least q / 2
// once |q| >= 1), so comparing that fraction with 0.5 rounds exactly.
int32_t roundedResidual(double q) noexcept {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  if (!(q == q)) return 0;
  if (q >= 2147483648.0) return kMax;
  if (q <= -2147483648.0) return -kMax;
  auto t = static_cast<int64_t>(q);
  const double fraction = q - static_cast<double>(t);
  t += static_cast<int64_t>(fraction >= 0.5) - static_cast<int64_t>(fraction <= -0.5);
  return static_cast<int32_t>(std::clamp<int64_t>(t, -kMax, kMax));
}

// One residual onto the level table: the signed index, and the dequantised
// residual u in *dequantised.
int32_t quantise(const LegacyQuantizer<1>& q, int32_t levelCount, int32_t r, double step,
                 double* dequantised) noexcept {
  const uint32_t magnitude = static_cast<uint32_t>(r < 0 ? -r : r);
  const auto index =
      static_cast<int32_t>(q.levelIndex(magnitude, static_cast<uint32_t>(std::max(levelCount, 0))));
  const int32_t v = r < 0 ? -index : index;
  const double level = q.levels[index];
  *dequantised = (v < 0 ? -level : level) * step;
  return v;
}

// History code of the reset section: trunc(x * 128 + 128) of x limited to
// -1 .. 1, at most 255; a NaN sample codes as silence.
uint8_t historyCode(double x) noexcept {
  if (!(x == x)) return 128;
  x = std::clamp(x, -1.0, 1.0);
  return static_cast<uint8_t>(std::min(255.0, std::trunc(x * 128.0 + 128.0)));
}

// trunc(min(1, v) * 255) of a value that is never negative (a NaN gives 255).
uint8_t unitCode(double v) noexcept {
  const double limited = std::max(0.0, std::min(1.0, v));
  return static_cast<uint8_t>(std::trunc(limited * 255.0));
}

}  // namespace

LegacyEncoder::LegacyEncoder(TessarynInstanceConfig* owner) : config(owner), quadQuantizer(owner) {
  quantizers[0] = std::make_shared<LegacyQuantizer<1>>(owner);
  quantizers[1] = std::make_shared<LegacyQuantizer<1>>(owner);
}

uint32_t LegacyEncoder::stepDivisor(uint32_t rateKbps) noexcept {
  if (rateKbps < 64) return 1;
  const float m = static_cast<float>(rateKbps - 64);
  const auto s = static_cast<uint32_t>(static_cast<double>(m) * 0.015625 + 0.5);
  return 1u << std::min<uint32_t>(s, 9);
}

uint32_t LegacyEncoder::encodeBlock(const float* samples, int32_t* indices, uint32_t n, float& energy,
                                    uint32_t& sampleCount) noexcept {
  n = std::min(n, kMaxBlock);
  const uint32_t quadSilent = codeChannels(samples, n, indices);
  // The energy adds all left reconstructions, then all right ones, one at a time.
  float e = 0.0f;
  for (int c = 0; c < 2; ++c) {
    for (uint32_t i = 0; i < n; ++i) e = static_cast<float>(static_cast<double>(e) + reconstructed[c][i] * reconstructed[c][i]);
  }
  energy = e;
  sampleCount = 2 * n;
  return quadSilent;
}

uint32_t LegacyEncoder::codeChannels(const float* samples, uint32_t n, int32_t* indices) noexcept {
  // The three channels are independent but for the quad step, which reads the left
  // and right steps of the same sample: all three are coded sample by sample in
  // lockstep, which gives exactly the values of coding them one after the other,
  // and lets the long dependent chains of their recursions overlap. Left and right
  // share one two-lane predictor.
  //
  // The histories run as sliding copies: value j of the oldest-first history is
  // at pair[pos + j] (quad[qpos + j]); each new sample is stored at pos and at pos + 16,
  // so the window stays contiguous. The rings are loaded before and written back after.
  DoublePair* const pair = pairHistory;
  double* const quad = quadHistory;
  for (uint32_t j = 0; j < kHistoryLength; ++j) {
    const LegacyHistoryRing& left = histories[0];
    const LegacyHistoryRing& right = histories[1];
    pair[j] = DoublePair{left.samples[(left.writePosition + j) % kHistoryLength],
                         right.samples[(right.writePosition + j) % kHistoryLength]};
    pair[j + kHistoryLength] = pair[j];
  }
  for (uint32_t j = 0; j < kQuadLength; ++j) {
    const LegacyHistoryRing& ring = histories[2];
    quad[j] = ring.samples[(ring.writePosition + j) % kQuadLength];
    quad[j + kQuadLength] = quad[j];
  }
  const auto divisor = static_cast<double>(stepDivisor(rateKbps));
  const LegacyQuantizer<1>* const q[2] = {quantizers[0].get(), quantizers[1].get()};
  const int32_t quadLevelCount = channels[2].levelCount;
  uint32_t pos = 0;
  uint32_t qpos = 0;
  uint32_t silent = 1;
  for (uint32_t i = 0; i < n; ++i) {
    double prediction[2];
    pairPredictor.predict(pair + pos, prediction);
    double y[2];
    for (int c = 0; c < 2; ++c) {
      LegacyChannelState& cs = channels[c];
      const double p = prediction[c];
      const double step = std::max(q[c]->minimumStep, (cs.qualityScale * std::sqrt(cs.residualPower)) / divisor);
      const int32_t r = roundedResidual((static_cast<double>(samples[c * kMaxBlock + i]) - p) / step);
      double u = 0.0;
      indices[c * kMaxBlock + i] = quantise(*q[c], cs.levelCount, r, step, &u);
      y[c] = p + u;
      stepHistory[c][i] = step;
      reconstructed[c][i] = y[c];
      cs.residualPower = (q[c]->powerWeightNew * u) * u + q[c]->powerWeightOld * cs.residualPower;
    }
    pair[pos] = DoublePair{y[0], y[1]};
    pair[pos + kHistoryLength] = pair[pos];
    pos = (pos + 1) % kHistoryLength;

    double quadPrediction = 0.0;
    quadLanePredictor.predict(quad + qpos, &quadPrediction);
    const double step = std::max(std::max(stepHistory[0][i], stepHistory[1][i]) / kQuadStepDivisor, kQuadMinimumStep);
    const int32_t r = roundedResidual((static_cast<double>(samples[2 * kMaxBlock + i]) - quadPrediction) / step);
    double u = 0.0;
    const int32_t v = quantise(quadQuantizer, quadLevelCount, r, step, &u);
    indices[2 * kMaxBlock + i] = v;
    silent &= v == 0 ? 1u : 0u;
    quad[qpos] = quadPrediction + u;
    quad[qpos + kQuadLength] = quad[qpos];
    qpos = (qpos + 1) % kQuadLength;
  }
  for (int c = 0; c < 2; ++c) {
    LegacyHistoryRing& ring = histories[c];
    ring.writePosition = (ring.writePosition + n) % kHistoryLength;
    for (uint32_t j = 0; j < kHistoryLength; ++j) ring.samples[(ring.writePosition + j) % kHistoryLength] = pair[pos + j][c];
  }
  LegacyHistoryRing& ring = histories[2];
  ring.writePosition = (ring.writePosition + n) % kQuadLength;
  for (uint32_t j = 0; j < kQuadLength; ++j) ring.samples[(ring.writePosition + j) % kQuadLength] = quad[qpos + j];
  return silent;
}

void LegacyEncoder::updateBitBudget(uint64_t durationUs, uint32_t bytes, float energy, uint32_t sampleCount) noexcept {
  // Step 1: the bits the block was allowed (low 32 bits of the product).
  const auto allowed = static_cast<uint32_t>((durationUs * rateKbps) / 1000);
  // Step 2 to 4, in 64 bits and then held in the signed 32-bit fill.
  const uint32_t used = 8u * bytes;
  int64_t fill = static_cast<int64_t>(budgetFill) + used - allowed;
  fill = std::max<int64_t>(fill, -10 * static_cast<int64_t>(rateKbps));
  fill = std::clamp<int64_t>(fill, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  budgetFill = static_cast<int32_t>(fill);
  const int64_t charged = std::max<int64_t>(std::max<int64_t>(fill + used, 0), 3 * (used / 4));
  const auto m = static_cast<uint32_t>(std::min<int64_t>(charged, std::numeric_limits<uint32_t>::max()));
  if (allowed == 0) return;  // no rate set yet: nothing to compare against
  // Step 5: RMS of the reconstructed left and right samples.
  const float t = std::sqrt(energy / static_cast<float>(sampleCount));
  const double ratio = static_cast<double>(m) / static_cast<double>(allowed);
  if (m >= allowed) {
    for (int c = 0; c < 2; ++c) {
      double& qs = channels[c].qualityScale;
      qs = 0.5 * qs + 0.5 * (qs + 2.0 * (ratio - 1.0));
    }
  } else if (static_cast<double>(t) >= 0.0001) {
    for (int c = 0; c < 2; ++c) {
      double& qs = channels[c].qualityScale;
      qs = std::max(0.5 * qs + 0.5 * (qs - (1.0 - ratio)), 0.0);
    }
  }
}

uint32_t LegacyEncoder::resetState(uint8_t* slots, uint32_t newRateKbps) noexcept {
  TessaLogger::Logger& logger = config->logger;
  logger.log(TessaLogger::kTrace, "Rarerud state reset");
  for (int c = 0; c < 2; ++c) {
    LegacyHistoryRing& ring = histories[c];
    LegacyChannelState& cs = channels[c];
    uint8_t* slot = slots + kSlotBytes * static_cast<uint32_t>(c);
    for (uint32_t k = 0; k < kHistoryLength; ++k) slot[k] = historyCode(ring.samples[(ring.writePosition + k) % kHistoryLength]);
    for (uint32_t k = 0; k < kHistoryLength; ++k) ring.samples[k] = (static_cast<double>(slot[k]) - 128.0) * 0.0078125;
    ring.writePosition = 0;
    slot[16] = unitCode(cs.residualPower * 20.0);
    slot[17] = unitCode(std::sqrt(cs.qualityScale) * 0.125);
    logger.log(TessaLogger::kTrace, "1 rR {}, qS {}", cs.residualPower, cs.qualityScale);
    cs.residualPower = static_cast<double>(slot[16]) * kOneOver255 * 0.05;
    const double u = static_cast<double>(slot[17]) * 8.0 * kOneOver255;
    cs.qualityScale = u * u;
    logger.log(TessaLogger::kTrace, "2 rR {}, qS {}", cs.residualPower, cs.qualityScale);
  }
  for (double& sample : histories[2].samples) sample = 0.0;
  histories[2].writePosition = 0;
  budgetFill = 0;
  rateKbps = newRateKbps;
  const uint32_t divisor = stepDivisor(rateKbps);
  channels[0].levelCount = static_cast<int32_t>(quantizers[0]->buildLevels(divisor));
  channels[1].levelCount = static_cast<int32_t>(quantizers[1]->buildLevels(divisor));
  channels[2].levelCount = static_cast<int32_t>(quadQuantizer.buildLevels(divisor));
  uint32_t width = 0;
  for (const LegacyChannelState& cs : channels) {
    uint32_t j = 0;
    while ((uint64_t{1} << j) < static_cast<uint64_t>(cs.levelCount)) ++j;
    width = std::max(width, j);
  }
  return width;
}
