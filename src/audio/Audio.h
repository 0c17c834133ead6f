#pragma once

#include <cstdint>

#include "platform/AlignedNew.h"

// Common base of the signal-processing blocks (tilt filter, spectrum window
// block, sample history): the geometry of a block-wise FFT process and a default
// block operation that copies interleaved two-channel input into a ring.
// Every block is allocated 64-byte aligned.
class Audio : public AlignedNew<Audio> {
 public:
  Audio() = default;
  virtual ~Audio() = default;
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Returns the block to its initial running state.
  virtual void reset();
  // Copies (blockValues + 1) / 2 pairs of `input` into `ring` at ringIndex,
  // wrapping at ringValues.
  virtual void process();

  float sampleRate = 0.0f;  // samples per second; set by the owner
  int32_t taperShift = 0;   // taper length = half size >> taperShift
  int32_t blockValues = 14336;
  int32_t fftOrder = 13;
  void* workBuffer = nullptr;  // not owned
  float* scratchA = nullptr;   // not owned
  float* scratchB = nullptr;   // not owned
  void* scratchBlock = nullptr;  // not owned
  int32_t fftSize = 8192;
  int32_t taperLength = 1024;
  int32_t fftMask = 8191;
  int32_t ringValues = 14338;
  const float* input = nullptr;
  float* ring = nullptr;
  int32_t ringIndex = 0;

 protected:
  int32_t blockCounters[3] = {};
  uint8_t blockFlag = 0;
};
