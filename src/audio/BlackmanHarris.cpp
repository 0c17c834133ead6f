/*
 * Keeps the transform geometry and window ramp of the spectrum view and runs a two-channel
 * windowed forward FFT over its own frame buffer. The constructor sets order 11, builds the ramp
 * and owns two zeroed aligned buffers, and attachSource points it at borrowed scratch space and a
 * transform. process windows, splits, transforms and writes the spectrum back into frames.
 */
#include "audio/BlackmanHarris.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {
constexpr std::align_val_t kAlignment{64};
constexpr size_t kFrameBytes = 131072;  // 8192 frames of four floats
constexpr size_t kPairBytes = 65536;    // 8192 pairs of floats

float* allocateZeroed(size_t bytes) {
  void* p = ::operator new(bytes, kAlignment);
  std::memset(p, 0, bytes);
  return static_cast<float*>(p);
}
}  // namespace

BlackmanHarris::BlackmanHarris(const FftWorkspace& workspace) {
  attachSource(workspace);
  taperShift = 0;
  // The order 11 geometry is written directly and matches what setFftOrder(11) computes at
  // taperShift 0, so a later setFftOrder(11) keeps it. It must be in place before computeRamp
  // reads taperLength.
  fftOrder = 11;
  fftSize = 2048;
  fftMask = 2047;
  taperLength = 1024;
  blockValues = 2048;
  ringValues = 2050;
  ringIndex = 0;
  computeRamp();
  frames = allocateZeroed(kFrameBytes);
  pairs = allocateZeroed(kPairBytes);
  BlackmanHarris::reset();
}

// The aligned delete must pair with the aligned new in allocateZeroed.
BlackmanHarris::~BlackmanHarris() {
  ::operator delete(frames, kAlignment);
  ::operator delete(pairs, kAlignment);
}

void BlackmanHarris::attachSource(const FftWorkspace& workspace) {
  scratchBlock = workspace.scratchBlock;
  if (workspace.scratchBlock != nullptr) {
    scratchA = reinterpret_cast<float*>(workspace.scratchBlock + kScratchAOffset);
    scratchB = reinterpret_cast<float*>(workspace.scratchBlock + kScratchBOffset);
  } else {
    scratchA = nullptr;
    scratchB = nullptr;
  }
  workBuffer = workspace.workBuffer;
  forward = workspace.forward;
}

void BlackmanHarris::reset() {
  Audio::reset();
  firstResult = 0;
  secondResult = 0;
}

void BlackmanHarris::computeRamp() noexcept {
  const int32_t w = taperLength;
  constexpr float kTwoPi = 6.28318530717958647692f;
  for (int32_t i = 0; i < w; ++i) {
    // h runs over [0, 0.5), so ramp[i] is the rising half of the four-term window. At i = 0 it is
    // about 0.0003628, not 0.
    const float h = (static_cast<float>(i) / static_cast<float>(w)) * 0.5f;
    const double c1 = std::cos(kTwoPi * h);
    const double c2 = std::cos(2.0f * kTwoPi * h);
    const double c3 = std::cos(3.0f * kTwoPi * h);
    ramp[i] = static_cast<float>(0.3635819 - 0.4891775 * c1 + 0.1365995 * c2 - 0.0106411 * c3);
  }
}

void BlackmanHarris::setFftOrder(int32_t order) {
  if (order == fftOrder) return;
  fftOrder = order;
  fftSize = 1 << order;
  fftMask = fftSize - 1;
  taperLength = (fftSize / 2) >> taperShift;
  // Example for order 13: fftSize 8192, taperLength 4096, blockValues 8192 and ringValues 8194. A
  // new order also restarts ringIndex at 0.
  blockValues = 2 * (fftSize - taperLength);
  ringValues = blockValues + 2;
  ringIndex = 0;
  computeRamp();
}

void BlackmanHarris::process() {
  if (scratchA == nullptr || scratchB == nullptr || forward == nullptr || fftOrder > kMaxOrder) return;
  const int32_t n = fftSize;
  const int32_t w = taperLength;
  auto frame = [this](int32_t k) { return frames + 4 * k; };
  auto pair = [this](int32_t k) { return pairs + 2 * k; };
  // Steps 1 and 2: windowed pairs, the middle unweighted.
  for (int32_t i = 0; i < w; ++i) {
    // Sample i and its mirror n-1-i share ramp[i], which makes the window symmetric over the
    // transform.
    const int32_t j = n - 1 - i;
    pair(i)[0] = ramp[i] * frame(i)[0];
    pair(i)[1] = ramp[i] * frame(i)[2];
    pair(j)[0] = ramp[i] * frame(j)[0];
    pair(j)[1] = ramp[i] * frame(j)[2];
  }
  // This range is empty at taperShift 0, where w is n/2.
  for (int32_t k = w; k < n - w; ++k) {
    pair(k)[0] = frame(k)[0];
    pair(k)[1] = frame(k)[2];
  }
  // Step 3: split into the two transform arrays.
  for (int32_t k = 0; k < n; ++k) {
    scratchA[k] = pair(k)[0];
    scratchB[k] = pair(k)[1];
  }
  // Step 4: forward transforms in place.
  forward(fftOrder, scratchA, workBuffer);
  forward(fftOrder, scratchB, workBuffer);
  // Step 5: interleave bins 0 .. n/2.
  for (int32_t k = 0; k <= n / 2; ++k) {
    // The spectrum overwrites input frames 0 .. n/2, so a second call without refilled frames
    // would transform the spectrum instead of the samples.
    frame(k)[0] = scratchA[2 * k];
    frame(k)[1] = scratchA[2 * k + 1];
    frame(k)[2] = scratchB[2 * k];
    frame(k)[3] = scratchB[2 * k + 1];
  }
  firstResult = 1;
  secondResult = 1;
}
