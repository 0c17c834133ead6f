#pragma once

#include <cstdint>

#include "audio/Audio.h"

// Input tilt correction: inverts the first-order high-pass of an RC circuit in
// the input path (time constant `rc`, seconds). Two stages of one-pole sections
// added back onto their input; with the second RC linked to the first (always,
// here) the first stage is off and the second does the correction. A stage
// whose time constant exceeds 4.5 s in magnitude passes the signal unchanged.
// After configuration only the callback thread touches it.
class Tilt final : public Audio {
 public:
  Tilt() = default;

  void reset() override;
  // Guards the section states and recomputes the coefficients from rc, rc2,
  // rc2Linked, scale and sampleRate. A time constant that is not a number
  // leaves that stage's coefficients as they were.
  void configure() noexcept;
  // Stores a different value and reconfigures; an equal value changes nothing.
  void setRc(float value) noexcept;
  // Filters channel 0 of count interleaved frames (stride samples apart) into
  // output[0..count). Inputs that are NaN or beyond +-4e9 give 0.0 and leave
  // the states alone.
  void filter(const float* in, int32_t stride, uint32_t count, float* output) noexcept;

  float rc = 5.0f;
  float firstStageTime = 5.0f;
  float rc2 = 5.0f;
  bool rc2Linked = true;
  float scale = 1.0f;
  double sectionState[4] = {0.0, 0.0, 0.0, 0.0};
  double pole1 = 1.0;
  double weight1 = 0.0;
  double pole2 = 0.0;
  double weight2 = 0.0;

 private:
  void stageCoefficients(float timeConstant, double& pole, double& weight) const noexcept;
};
