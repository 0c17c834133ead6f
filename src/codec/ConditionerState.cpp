#include "codec/ConditionerState.h"

#include <algorithm>
#include <cmath>

#include "codec/NumericBuildGuard.h"

namespace {

// Computed in single precision, as the format has them: K = 1 / 0.55 and A = 1 - 0.99
// (0.0099999905, not the float nearest to 0.01).
const float kRatioScale = 1.0f / 0.55f;
const float kEnvelopeGain = 1.0f - 0.99f;
constexpr float kEnvelopeDecay = 0.99f;
constexpr float kBandEnvelopeFloor = 0.001f;

constexpr double kHighPassGainDivisor = 1.644764842;
constexpr double kHighPassFeedback = 0.2159792992;
constexpr double kBandPassGainDivisor = 28.70646992;
constexpr double kBandPassFeedback1 = 3.3547207868;  // on y[n-1]
constexpr double kBandPassFeedback2 = -4.2731170649; // on y[n-2]
constexpr double kBandPassFeedback3 = 2.465807258;   // on y[n-3]
constexpr double kBandPassFeedback4 = -0.548193795;  // on y[n-4]

// The guard is one-sided: only the lower side is clamped to -3.9e27.
void guardFloat(float& v) noexcept {
  if (!(v > -4e27f && v < 4e27f)) {
    v = 0.0f;
  } else {
    v = std::max(v, -3.9e27f);
  }
}

void guardDouble(double& v) noexcept {
  if (!(v > -4e27 && v < 4e27)) {
    v = 0.0;
  } else {
    v = std::max(v, -3.9e27);
  }
}

// min(sum, 1) that also gives 1 for a sum that is not a number.
float capAtOne(float sum) noexcept { return sum < 1.0f ? sum : 1.0f; }

} // namespace

void ConditionerState::conditionBlock(float* samples, uint32_t count) noexcept {
  // Step 1: guard.
  guardFloat(smoothed);
  guardFloat(highEnvelope);
  guardFloat(bandEnvelope);
  for (int i = 0; i < 5; ++i) {
    guardDouble(bandX[i]);
    guardDouble(bandY[i]);
    guardDouble(highX[i]);
    guardDouble(highY[i]);
  }

  // Step 2: the band envelope's reciprocal; per sample it follows the envelopes as they stood
  // after the previous sample.
  float g = 1.0f / std::max(bandEnvelope, kBandEnvelopeFloor);

  for (uint32_t i = 0; i < count; ++i) {
    const float x = samples[i];

    // Steps a to c: smoother coefficient from the envelope ratio.
    const float r = g * kRatioScale * highEnvelope;
    float c = 1.0f;
    if (!(r < 1.0f)) {
      const float s = (r + 18.0f + r) / (11.0f * r + 9.0f);
      c = s + (1.0f - s) * s;
    }
    smoothed = c * (x - smoothed) + smoothed;

    // Steps d and e: first-order high-pass (double) and its envelope (float).
    const double h = static_cast<double>(x) / kHighPassGainDivisor;
    const double v = (h - highX[1]) + kHighPassFeedback * highY[1];
    highX[0] = highX[1];
    highX[1] = h;
    highY[0] = highY[1];
    highY[1] = v;
    highEnvelope = capAtOne(kEnvelopeGain * std::fabs(static_cast<float>(v)) + kEnvelopeDecay * highEnvelope);

    // Steps f and g: fourth-order band-pass (double) and its envelope (float).
    const double b = static_cast<double>(x) / kBandPassGainDivisor;
    for (int k = 0; k < 4; ++k) {
      bandX[k] = bandX[k + 1];
      bandY[k] = bandY[k + 1];
    }
    bandX[4] = b;
    const double y = (bandX[0] + bandX[4]) - 2.0 * bandX[2] + kBandPassFeedback1 * bandY[3] +
                     kBandPassFeedback2 * bandY[2] + kBandPassFeedback3 * bandY[1] + kBandPassFeedback4 * bandY[0];
    bandY[4] = y;
    bandOutput = static_cast<float>(y);
    bandEnvelope = capAtOne(kEnvelopeGain * std::fabs(bandOutput) + kEnvelopeDecay * bandEnvelope);

    // Steps h and i.
    samples[i] = smoothed;
    g = 1.0f / std::max(bandEnvelope, kBandEnvelopeFloor);
  }
}
