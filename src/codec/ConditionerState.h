#pragma once

#include <cstdint>
#include <type_traits>

// The conditioning filter of one left or right channel of a current encoder: an adaptive
// one-pole smoother whose bandwidth narrows while the content above about 7 kHz grows against
// the content between 400 Hz and 3 kHz (corner frequencies at the channel rate of 38400 Hz).
// The smoother, envelopes and ratio run in single precision, the two recursive filters in
// double precision; the results are part of the stream format.
//
// All fields zero when built; only conditionBlock changes them, and the reset sections never
// touch them. One thread uses a record at a time (left: encode-and-send thread, right: worker).
struct ConditionerState {
  float bandOutput;    // band-pass output of the last sample, rounded to float (written only)
  float smoothed;      // the smoother's last output
  float highEnvelope;  // envelope of the high-pass output, 0 ... 1
  float bandEnvelope;  // envelope of the band-pass output, 0 ... 1
  double bandX[5];     // band-pass input history, oldest first
  double bandY[5];     // band-pass output history, oldest first
  double highX[5];     // high-pass input history: [0] older, [1] newer; [2..4] only guarded
  double highY[5];     // high-pass output history, used like highX

  // Filters samples[0 .. count - 1] in place. Runs the state guard first: a state value that is
  // not strictly inside +-4e27 (NaN included) becomes 0, one below -3.9e27 becomes -3.9e27
  // (bandOutput is not guarded). A count of 0 only runs the guard.
  void conditionBlock(float* samples, uint32_t count) noexcept;
};

static_assert(std::is_trivially_copyable_v<ConditionerState>);
