/*
 * Undoes the tilt that a first-order RC high-pass leaves on a captured channel. configure turns
 * the time constants into a pole and a weight per stage. filter then runs each sample through both
 * stages in series, each one-pole section adding its decayed state back onto the sample. The
 * section states carry over between calls, and configure has to follow reset before filtering,
 * since reset leaves the second stage's coefficients as they were.
 */
#include "audio/Tilt.h"

#include <algorithm>
#include <cmath>

void Tilt::reset() {
  Audio::reset();
  rc = 5.0f;
  firstStageTime = 5.0f;
  rc2 = 5.0f;
  rc2Linked = true;
  scale = 1.0f;
  for (double& s : sectionState) s = 0.0;
  pole1 = 1.0;
  weight1 = 0.0;
}

void Tilt::stageCoefficients(float timeConstant, double& pole, double& weight) const noexcept {
  if (std::isnan(timeConstant)) return;  // keep what the stage had
  // Pole and weight 0 make every section add nothing, so a stage beyond 4.5 s passes the sample
  // unchanged.
  if (std::fabs(timeConstant) > 4.5f) {
    pole = 0.0;
    weight = 0.0;
    return;
  }
  const float t = scale > 0.99f ? 2.0f * std::fabs(timeConstant) : std::fabs(timeConstant);
  // alpha is (1/fs) / (1/fs + t): at 48000 Hz and t = 0.01 s it is about 0.00208, putting the pole
  // just below 1.
  const double alpha = 1.0 - static_cast<double>(t) / (1.0 / static_cast<double>(sampleRate) + static_cast<double>(t));
  pole = 1.0 - static_cast<double>(scale) * alpha;
  weight = timeConstant < 0.0f ? -alpha : alpha;
}

void Tilt::configure() noexcept {
  // Step 1: state guard.
  for (double& s : sectionState) {
    if (std::isnan(s) || s <= -4e27 || s >= 4e27)
      s = 0.0;
    else if (s < -3.9e27)
      s = -3.9e27;
  }
  // Step 2: first-stage time constant, single precision.
  const float a = rc;
  const float b = rc2Linked ? rc : rc2;
  const float c = std::fabs(a) < 4.5f ? 1.0f / a : 0.0f;
  const float d = std::fabs(b) < 4.5f ? 1.0f / b : 0.0f;
  float e;
  // Equal reciprocals, as always when rc2 is linked, give -100000 s, which stageCoefficients turns
  // off.
  if (c > d)
    e = 1.0f / std::max(1e-5f, c - d);
  else if (c == d)
    e = -100000.0f;
  else
    e = -1.0f / std::max(1e-5f, d - c);
  firstStageTime = std::min(5.0f, e);
  // Step 3: coefficients of both stages.
  stageCoefficients(firstStageTime, pole1, weight1);
  stageCoefficients(rc2Linked ? rc : rc2, pole2, weight2);
}

void Tilt::setRc(float value) noexcept {
  if (value == rc) return;
  rc = value;
  configure();
}

void Tilt::filter(const float* in, int32_t stride, uint32_t count, float* output) noexcept {
  const bool twice = scale > 0.99f;
  for (uint32_t i = 0; i < count; ++i) {
    const float x = in[static_cast<size_t>(i) * static_cast<size_t>(stride)];
    // Skipping before any section runs keeps the bad sample out of every state.
    if (std::isnan(x) || x < -4e9f || x > 4e9f) {
      output[i] = 0.0f;
      continue;
    }
    float y = x;
    auto section = [&y](double& s, double pole, double weight) {
      const double w = pole * s;
      s = weight * static_cast<double>(y) + w;
      y = y + static_cast<float>(w);
    };
    section(sectionState[0], pole1, weight1);
    if (twice) section(sectionState[1], pole1, weight1);
    section(sectionState[2], pole2, weight2);
    if (twice) section(sectionState[3], pole2, weight2);
    output[i] = y;
  }
}
