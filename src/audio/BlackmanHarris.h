#pragma once

#include <cstdint>

#include "audio/Audio.h"

// The transform workspace the web server lends the spectrum block. The server
// owns both buffers and the transform; the block only points at them.
struct FftWorkspace {
  // Forward real FFT of 2^order samples in place: unscaled packed spectrum,
  // bin k at floats 2k (real) and 2k + 1 (imaginary) for k = 0 .. n/2. The
  // server binds it to the program's real-FFT set-ups.
  using ForwardRealFft = void (*)(int32_t order, float* inPlace, void* workBuffer) noexcept;

  uint8_t* scratchBlock = nullptr;  // 64-byte aligned, zeroed, kScratchBlockBytes
  void* workBuffer = nullptr;       // may be null (FFTW needs none)
  ForwardRealFft forward = nullptr;

  static constexpr uint32_t kScratchBlockBytes = 1052800;
};

// The spectrum block of the web interface: keeper of the current transform
// order and its Blackman-Nuttall window ramp (the rising half of a symmetric
// window over the whole transform), with a two-channel spectrum operation of
// its own. Orders up to 13. Used under the web server's request mutex only.
class BlackmanHarris final : public Audio {
 public:
  static constexpr int32_t kMaxOrder = 13;
  static constexpr uint32_t kScratchAOffset = 528384;
  static constexpr uint32_t kScratchBOffset = 790592;

  explicit BlackmanHarris(const FftWorkspace& workspace);
  ~BlackmanHarris() override;

  void reset() override;
  // Windows frames 0 .. fftSize-1 (channels in floats 0 and 2 of each frame),
  // transforms both channels and stores bin k of each as frame k (re, im, re,
  // im) for k = 0 .. fftSize/2; later frames from fftSize/2 + 2 on keep their
  // values. Needs the workspace's scratch block and transform.
  void process() override;
  // Geometry and ramp of an order; the same order changes nothing.
  void setFftOrder(int32_t order);
  void attachSource(const FftWorkspace& workspace);

  float* frames = nullptr;  // 8192 frames of four floats, owned
  alignas(64) float ramp[4096] = {};
  float* pairs = nullptr;  // 8192 pairs of floats, owned

 private:
  void computeRamp() noexcept;

  FftWorkspace::ForwardRealFft forward = nullptr;
  uint8_t firstResult = 0;
  uint8_t secondResult = 0;
};
