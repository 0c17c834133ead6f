#pragma once

#include <cstdint>

// One spectral band of the demodulator and the gains that realise it on the
// packed spectrum of a 4096-point real FFT (bin k at floats 2k and 2k + 1).
//
// The gains are 1.0 over bins L .. H (L = floor(lowEdgeHz / W),
// H = ceil(highEdgeHz / W), W = sampleRate / 4096) and fall outside them by a
// constant factor d per bin, a running single-precision product, until the
// first value below 2^-19, which is kept; every bin beyond it is 0.
//
// The three index fields tell applyBandMask which floats need a multiplication
// (0 .. lowerLastIndex and upperFirstIndex .. upperLastIndex) and where the
// cleared stop band begins (upperLastIndex .. 4096). All are multiples of 8.
struct alignas(64) BandMask {
  static constexpr int kSpectrumFloats = 4098;  // 2049 complex bins
  static constexpr int kGainCount = 4128;       // size of a demodulator work buffer

  BandMask(int32_t lowEdgeHz, int32_t highEdgeHz, int32_t transitionHz) noexcept;

  // Recomputes gains and indices for a sample rate in Hz. Rate 0 gives an
  // all-pass mask (0 / 0 / 4096). No gain above entry 4097 is ever written;
  // entries 4098 .. 4127 keep their values.
  void build(uint32_t rate) noexcept;

  // The band's edge bins at a rate: L = floor(lowEdgeHz / W), H = ceil(highEdgeHz / W).
  uint32_t lowBin(uint32_t rate) const noexcept;
  uint32_t highBin(uint32_t rate) const noexcept;

  int32_t lowEdgeHz;
  int32_t highEdgeHz;
  int32_t transitionHz;
  uint32_t sampleRate = 0;  // rate the gains were computed for; 0 = never
  alignas(64) float gains[kGainCount];
  int32_t lowerLastIndex = 0;
  int32_t upperFirstIndex = 0;
  int32_t upperLastIndex = 4096;
};

// The skirt factor d of a band: t = max(transitionHz, W), x = 1 - 1/(t/W), each
// step rounded to float, d = max(0.25, float(sqrt(x)·x·x in double)).
float bandMaskSkirtFactor(int32_t transitionHz, float binWidth) noexcept;

// Masks a packed spectrum in place: floats 0 .. lowerLastIndex and
// upperFirstIndex .. upperLastIndex are multiplied by their gains (both ranges
// limited to float 4096), floats upperLastIndex .. 4096 are set to +0.0. Float
// 4097 and floats 4098 .. 4127 are never touched.
void applyBandMask(float* buffer, const BandMask& mask) noexcept;

// applyBandMask, then every float below the cleared stop band (floats 0 ..
// min(upperLastIndex, 4097) - 1) multiplied by scale. Made for the 1/N of an
// inverse transform: a power of two commutes with every rounding of the
// transform while the numbers stay in the normal range, so scaling the few
// pass-band floats here gives the bits of scaling all N samples afterwards.
void applyBandMaskScaled(float* buffer, const BandMask& mask, float scale) noexcept;

// The mask on two real signals a and b at once, held as the complex spectrum
// of a + i b over 4096 bins (bin k's real part at float 2k, its imaginary part
// at 2k + 1; see RealFftSetup::forwardPair). A band's gains are real and the
// same for bins k and 4096 - k, so multiplying both by the factor that
// applyBandMask gives the real part of bin k masks a and b alike. Bins k from
// upperLastIndex / 2 to 4096 - upperLastIndex / 2 are cleared; every other bin
// is multiplied by its factor times scale (see applyBandMaskScaled). For bands
// that start at 0 Hz (lowerLastIndex 0), whose lower range is bin 0 alone.
void applyBandMaskToPair(float* pairSpectrum, const BandMask& mask, float scale) noexcept;
