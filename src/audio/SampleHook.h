#pragma once

#include <cstdint>

// A tap on the sound-card input; receives buffers on the audio callback thread,
// so process() must not block or allocate.
class SampleHook {
 public:
  virtual ~SampleHook() = default;
  virtual void process(const float* samples, int32_t count) = 0;
};
