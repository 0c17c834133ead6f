#include "codec/RdsBitExtractor.h"

#include "codec/NumericBuildGuard.h"

#include <cmath>
#include <numbers>

#include "settings/TessarynInstanceConfig.h"

namespace {

// Below this smoothed power there is no RDS worth deciding on.
constexpr float kMinimumPower = 0.0000125f;

// Fractional part by truncation toward zero; 1 is added to a negative remainder.
float fractionOf(float value) noexcept {
  float p = value - std::trunc(value);
  if (p < 0.0f) p += 1.0f;
  return p;
}

// Truncation toward zero of a phase product; finite values convert as they
// are. A NaN phase (input that carried NaN) gives 0, where the language leaves
// the conversion undefined: the table reads stay in range, and what the
// extractor derives from a NaN phase is NaN whatever index it reads.
template <typename Integer>
Integer truncated(float value) noexcept {
  return std::isnan(value) ? Integer{0} : static_cast<Integer>(value);
}

}  // namespace

float RdsBitExtractor::correctionOf(float sumI, float sumQ) noexcept {
  // Exact square root, not an approximation: the phase reaches the wire.
  const float magnitude = std::sqrt(sumI * sumI + sumQ * sumQ);
  return sumQ / ((magnitude + 0.000001f) * 262144.0f);
}

RdsBitExtractor::RdsBitExtractor(TessarynInstanceConfig& config) noexcept : config(config) {
  for (uint32_t i = 0; i < kTemplateSize; ++i) {
    table[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / kTemplateSize));
  }
}

void RdsBitExtractor::clearRunningState() noexcept {
  decisions = 0;
  accumulator = +0.0f;
  previousTemplate = +0.0f;
}

bool RdsBitExtractor::addDecision(uint32_t decision) noexcept {
  if (decisions >= kDecisionCapacity) return false;
  decisionList[decisions++] = decision;
  return true;
}

void RdsBitExtractor::advance(ClockLoop& loop, float step, float input) noexcept {
  float f1 = loop.phase + step;
  const float argument = 6.2831855f * f1;
  const float s = std::sin(argument);
  const float c = std::cos(argument);
  float in = loop.accI + s * input;
  float quad = loop.accQ + c * input;
  if (loop.wrap) {
    // One bit-clock cycle is complete: its sums enter the 64-cycle ring.
    loop.wrap = false;
    if (in < 0.0f) {
      in = -in;
      quad = -quad;
    }
    loop.accI = 0.0f;
    loop.accQ = 0.0f;
    loop.sumI = (loop.sumI + in) - loop.ringI[loop.index];
    loop.sumQ = (loop.sumQ + quad) - loop.ringQ[loop.index];
    loop.ringI[loop.index] = in;
    loop.ringQ[loop.index] = quad;
    loop.index = (loop.index + 1) % kRingSize;
    loop.correction = correctionOf(loop.sumI, loop.sumQ);
  } else {
    loop.accI = in;
    loop.accQ = quad;
  }
  f1 = f1 + loop.correction;
  if (f1 >= 1.0f) {
    loop.wrap = true;
    loop.phase = f1 - 1.0f;
  } else {
    loop.phase = f1;
  }
}

float RdsBitExtractor::bitPhase() const noexcept {
  const float a = (doubleLoop.phase + 0.75f) * 0.5f;
  const int32_t k = truncated<int32_t>((bitLoop.phase + 1.125f - a) * 4.0f);
  return fractionOf(a + 0.25f * static_cast<float>(k));
}

void RdsBitExtractor::processSample(float x) noexcept {
  // Step 1: smoothed power.
  power = 0.9999f * power + 0.0001f * (x * x);
  // Steps 2 and 3: the two clock loops.
  advance(bitLoop, increment, x);
  advance(doubleLoop, 2.0f * increment, x * x);
  // Steps 4 and 5: template value at the bit phase, linearly interpolated.
  const float p = bitPhase();
  const float scaled = p * static_cast<float>(kTemplateSize);
  const uint32_t i = truncated<uint32_t>(scaled);
  const float fraction = scaled - static_cast<float>(i);
  const float templateValue =
      (1.0f - fraction) * table[i % kTemplateSize] + fraction * table[(i + 1) % kTemplateSize];
  // Step 6.
  if (power < kMinimumPower) return;
  applyMatchedFilter(x, templateValue);
}

void RdsBitExtractor::applyMatchedFilter(float x, float templateValue) noexcept {
  // Step 7: a sign change of the template closes a half bit (-0 counts as negative).
  if (std::signbit(templateValue) != std::signbit(previousTemplate)) {
    addDecision(accumulator > 0.0f ? 1u : 0u);
    accumulator = x * templateValue;
  } else {
    accumulator += x * templateValue;
  }
  previousTemplate = templateValue;
}

int32_t RdsBitExtractor::finishBlock(uint8_t* out) noexcept {
  const uint32_t b = decisions;
  const uint32_t* d = decisionList;

  // Step 9: pairing.
  uint32_t p0 = 0;
  uint32_t p1 = 0;
  for (uint32_t m = 0; m + 1 < b; m += 2) p0 += d[m] == d[m + 1] ? 1 : 0;
  for (uint32_t m = 1; m + 1 < b; m += 2) p1 += d[m] == d[m + 1] ? 1 : 0;
  if (p0 > p1) {
    offset = 0;
  } else if (p0 < p1) {
    offset = 1;
  }
  if (offset == 1) {
    if (shiftCounter > 5) config.logger.log(TessaLogger::kWarning, "RDS encoder: bits shifted");
    ++shiftCounter;
  }

  // Step 10: the first half of every pair, at most 63 bits.
  writer.reset();
  writer.write(out, 0, 8);
  writer.write(out, 0, 16);
  uint32_t n = 0;
  while (offset + 2 * n + 1 < b && n < kMaxDataBits) {
    writer.write(out, d[offset + 2 * n], 1);
    ++n;
  }
  const bool morePairs = offset + 2 * n + 1 < b;

  // Step 11: carry the last decision only when it is the single one left
  // undecided; decisions beyond the 63 bits are dropped.
  const bool carry = !morePairs && b >= offset + 2 * n + 1 && b - (offset + 2 * n) == 1;
  if (carry) {
    decisionList[0] = d[b - 1];
    decisions = 1;
  } else {
    decisions = 0;
  }

  // Step 12: header from the final phases.
  const float p = bitPhase();
  const float q = fractionOf((increment + 1.0f) + p);
  const float clamped = q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q);
  const uint32_t j = truncated<uint32_t>(std::floor(clamped * 65536.0f + 0.5f));
  const float l = static_cast<float>(j) / 65536.0f;
  const bool boundary = (l <= 0.2f && p >= 0.8f) || (p < 0.5f && l >= 0.5f);
  out[0] = static_cast<uint8_t>((n & 63) | (boundary ? 64 : 0) | (carry ? 128 : 0));
  out[1] = static_cast<uint8_t>((j >> 8) & 0xFF);
  out[2] = static_cast<uint8_t>(j & 0xFF);

  // Step 13.
  return static_cast<int32_t>(writer.byteCount());
}
