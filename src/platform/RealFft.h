#pragma once

#include <cstdint>

// The program's real-input FFT set-ups, orders 1 to 16 (2 to 65536 points), in
// single precision with the packed complex-conjugate-symmetric layout: the
// spectrum of N real samples is N + 2 floats, bin k's real part at float 2k and
// its imaginary part at float 2k + 1 for k = 0 .. N/2; floats 1 and N + 1 are 0
// after a forward transform. Forward is unscaled; inverse is scaled by 1/N, so
// a forward and inverse pair returns the input up to rounding.
//
// Both transforms work in place on a buffer of at least N + 2 floats that
// starts on a 64-byte boundary. The inverse overwrites the spectrum with the N
// samples (floats N and N + 1 then carry no meaning).
//
// Each set-up also carries the complex transform of N points, out of place,
// which serves two real signals at once: forwardPair reads the N pairs
// (a_n, b_n) interleaved (2N floats) and writes the N complex bins of a + i b,
// bin k's real part at float 2k and its imaginary part at float 2k + 1, bins k
// and N - k together holding the spectra of both signals; inversePairUnscaled
// is the reverse, unscaled (N times the signals). Both buffers hold 2N floats,
// start on a 64-byte boundary and do not overlap; the inverse destroys its
// input.
//
// The set-ups are built once, single-threaded, by build() before any user runs
// (the controller at its construction, tools and tests themselves) and freed by
// release() after the last user has stopped. Executing a set-up is thread-safe
// and allocates nothing.
class RealFftSetup {
 public:
  RealFftSetup(const RealFftSetup&) = delete;
  RealFftSetup& operator=(const RealFftSetup&) = delete;

  int order() const noexcept { return order_; }
  uint32_t length() const noexcept { return length_; }

  void forward(float* data) const noexcept;
  void inverse(float* data) const noexcept;
  // The same transforms out of place, faster than the in-place forms, with
  // results that may differ from them in the last bits. forward reads N samples
  // from in (left unchanged) and writes the N + 2 floats of the spectrum to
  // out; inverse reads the spectrum from spectrum (destroyed) and writes the N
  // samples to out. Both buffers hold N + 2 floats, start on a 64-byte
  // boundary and do not overlap.
  void forward(const float* in, float* out) const noexcept;
  void inverse(float* spectrum, float* out) const noexcept;
  // The out-of-place inverse without the 1/N, for callers that fold it into
  // their spectrum: a power of two commutes with every rounding of the
  // transform while the numbers stay in the normal range, so on a spectrum
  // scaled by 1/N it gives the bits inverse gives on the unscaled one.
  void inverseUnscaled(float* spectrum, float* out) const noexcept;
  void forwardPair(const float* in, float* out) const noexcept;
  void inversePairUnscaled(float* spectrum, float* out) const noexcept;

 private:
  friend class RealFft;
  struct Plans {
    void* forwardInPlace;
    void* inverseInPlace;
    void* forwardOutOfPlace;
    void* inverseOutOfPlace;
    void* forwardPair;
    void* inversePair;
  };
  RealFftSetup(int order, const Plans& plans) noexcept;

  int order_;
  uint32_t length_;
  float scale_;
  Plans plans_;
};

class RealFft {
 public:
  static constexpr int kMinOrder = 1;
  static constexpr int kMaxOrder = 16;

  // Builds every missing set-up; true when all sixteen exist afterwards.
  // Plans are made with the planner's deterministic estimate, or for order 12
  // from plans recorded in the program where the library takes them, so the
  // same input gives the same output bits in every run of the program.
  static bool build();
  // Frees every set-up; users must have stopped.
  static void release();
  // The set-up of one order, or nullptr when it has not been built.
  static const RealFftSetup* setup(int order) noexcept;
};
