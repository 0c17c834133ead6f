/*
 * Builds a band's per-float gain table for one sample rate and applies it to packed FFT spectra.
 * build fills floats 0 to 4096 with 1.0, lays a geometric skirt above bin H and below bin L, and
 * records three multiple-of-8 indices. The apply functions read only those indices and gains, so
 * build must run for the current rate before any apply.
 */
#include "audio/BandMask.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kCutoff = 1.9073486e-06f;  // 2^-19
constexpr int kLastGain = 4097;            // last entry a mask may hold
constexpr int kLastMasked = 4096;          // last float of a spectrum that is masked

// A float quotient that is not a finite number in [0, 2^32) converts to 0.
uint32_t toBin(float value) noexcept {
  // At rate 0 the bin width is 0, so edge / 0 gives infinity or NaN here and both edge bins become
  // 0.
  if (!(value >= 0.0f) || !(value < 4294967296.0f)) return 0;
  return static_cast<uint32_t>(value);
}

// The index fields are rounded outward by these, taking in only floats whose stored gains already
// hold their own value.
uint32_t roundUp8(uint64_t v) noexcept { return static_cast<uint32_t>((v + 7) & ~uint64_t{7}); }
uint32_t roundDown8(uint64_t v) noexcept { return static_cast<uint32_t>(v & ~uint64_t{7}); }

}  // namespace

BandMask::BandMask(int32_t lowEdgeHz, int32_t highEdgeHz, int32_t transitionHz) noexcept
    : lowEdgeHz(lowEdgeHz), highEdgeHz(highEdgeHz), transitionHz(transitionHz) {
  // Until build runs, every gain is 0, so applying a fresh mask would clear the whole spectrum.
  std::memset(gains, 0, sizeof gains);
}

namespace {

float binWidthOf(uint32_t rate) noexcept { return static_cast<float>(rate) * (1.0f / 4096.0f); }

}  // namespace

uint32_t BandMask::lowBin(uint32_t rate) const noexcept {
  return toBin(std::floor(static_cast<float>(lowEdgeHz) / binWidthOf(rate)));
}

uint32_t BandMask::highBin(uint32_t rate) const noexcept {
  return toBin(std::ceil(static_cast<float>(highEdgeHz) / binWidthOf(rate)));
}

float bandMaskSkirtFactor(int32_t transitionHz, float binWidth) noexcept {
  const float transition = static_cast<float>(transitionHz);
  // With transitionHz at or below W the ratio is 1, x is 0 and d takes the floor 0.25; with
  // transitionHz = 4W, x = 0.75 and d is about 0.487.
  const float t = transition > binWidth ? transition : binWidth;
  const float ratio = t / binWidth;
  const float reciprocal = 1.0f / ratio;
  const float x = 1.0f - reciprocal;
  const double xd = x;
  const float q = static_cast<float>(std::sqrt(xd) * xd * xd);
  return q > 0.25f ? q : 0.25f;
}

void BandMask::build(uint32_t rate) noexcept {
  sampleRate = rate;
  for (int i = 0; i <= kLastMasked; ++i) gains[i] = 1.0f;

  const float binWidth = binWidthOf(rate);
  const uint32_t low = lowBin(rate);
  const uint32_t high = highBin(rate);
  const float d = bandMaskSkirtFactor(transitionHz, binWidth);

  // At 192 kHz (W = 46.875 Hz) with H = 320 and d = 0.25, bin 330 holds 2^-20, the first gain
  // below 2^-19, so zeroStart is 660, upperFirst 640 and upperLast 664.
  uint64_t zeroStart = 4096;
  if (2ull * high <= 4096) {
    float g = 1.0f;
    for (uint32_t k = high; k <= 2048; ++k) {
      gains[2 * k] = g;
      if (2 * k + 1 <= kLastGain) gains[2 * k + 1] = g;
      if (g < kCutoff) {
        g = 0.0f;
        if (2ull * k < zeroStart) zeroStart = 2ull * k;
      }
      g *= d;
    }
  }

  // L of 0 or 1 skips the lower skirt. It is written after the upper skirt, so where the two share
  // bins, the lower skirt's gains stand.
  if (low >= 2) {
    float g = 1.0f;
    for (uint64_t k = low + 1; k-- > 0;) {
      // A lower edge beyond the last bin still advances the skirt but writes
      // nothing outside the spectrum.
      if (2 * k <= kLastGain) gains[2 * k] = g;
      if (2 * k + 1 <= kLastGain) gains[2 * k + 1] = g;
      if (g < kCutoff) g = 0.0f;
      g *= d;
    }
    // DC takes the gain of one bin below bin 0; its imaginary partner keeps
    // bin 0's value.
    gains[0] = g;
  }

  lowerLastIndex = static_cast<int32_t>(roundUp8(2ull * low));
  upperFirstIndex = static_cast<int32_t>(roundDown8(2ull * high + 2));
  // zeroStart never exceeds 4096, so upperLastIndex from build is at most 4096 and applyBandMask
  // always clears at least float 4096.
  upperLastIndex = static_cast<int32_t>(roundUp8(zeroStart));
}

void applyBandMask(float* buffer, const BandMask& mask) noexcept {
  const uint32_t lowerLast = static_cast<uint32_t>(mask.lowerLastIndex);
  const uint32_t upperFirst = static_cast<uint32_t>(mask.upperFirstIndex);
  const uint32_t upperLast = static_cast<uint32_t>(mask.upperLastIndex);
  const float* gains = mask.gains;

  const uint32_t lowerEnd = lowerLast < kLastMasked ? lowerLast : kLastMasked;
  for (uint32_t i = 0; i <= lowerEnd; ++i) buffer[i] *= gains[i];

  if (upperFirst <= upperLast) {
    const uint32_t upperEnd = upperLast < kLastMasked ? upperLast : kLastMasked;
    for (uint32_t i = upperFirst; i <= upperEnd; ++i) buffer[i] *= gains[i];
  }

  if (upperLast <= kLastMasked) {
    for (uint32_t i = upperLast; i <= kLastMasked; ++i) buffer[i] = 0.0f;
  }
}

void applyBandMaskScaled(float* buffer, const BandMask& mask, float scale) noexcept {
  applyBandMask(buffer, mask);
  const uint32_t upperLast = static_cast<uint32_t>(mask.upperLastIndex);
  const uint32_t end = upperLast < kLastGain ? upperLast : kLastGain;
  for (uint32_t i = 0; i < end; ++i) buffer[i] *= scale;
}

void applyBandMaskToPair(float* pairSpectrum, const BandMask& mask, float scale) noexcept {
  constexpr uint32_t kBins = 4096;
  const uint32_t lowerLast = static_cast<uint32_t>(mask.lowerLastIndex);
  const uint32_t upperFirst = static_cast<uint32_t>(mask.upperFirstIndex);
  const uint32_t upperLast = static_cast<uint32_t>(mask.upperLastIndex);
  const uint32_t lowerEnd = lowerLast < kLastMasked ? lowerLast : kLastMasked;
  const uint32_t upperEnd = upperLast < kLastMasked ? upperLast : kLastMasked;
  const bool upperRange = upperFirst <= upperLast;
  // The first bin whose real part applyBandMask clears; 2049 when none is.
  const uint32_t clearedBin = upperLast <= kLastMasked ? (upperLast + 1) / 2 : kBins / 2 + 1;
  const float* gains = mask.gains;
  for (uint32_t k = 0; k < clearedBin; ++k) {
    const uint32_t i = 2 * k;
    float factor = 1.0f;
    if (i <= lowerEnd) factor = factor * gains[i];
    // Only the real-part gain at 2k sets the factor, so bin 0 takes gains[0], the value from one
    // bin below bin 0, for both of its floats.
    if (upperRange && i >= upperFirst && i <= upperEnd) factor = factor * gains[i];
    factor = factor * scale;
    pairSpectrum[i] *= factor;
    pairSpectrum[i + 1] *= factor;
    if (k != 0 && k != kBins / 2) {
      pairSpectrum[2 * (kBins - k)] *= factor;
      pairSpectrum[2 * (kBins - k) + 1] *= factor;
    }
  }
  if (clearedBin <= kBins / 2) {
    for (uint32_t i = 2 * clearedBin; i < 2 * (kBins - clearedBin + 1); ++i) pairSpectrum[i] = 0.0f;
  }
}
