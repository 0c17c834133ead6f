#pragma once

#include <cstdint>

#include "audio/BandMask.h"
#include "audio/DemodulatedFrame.h"
#include "audio/SampleRingBuffer.h"
#include "platform/AlignedNew.h"

class RealFftSetup;
class TessarynInstanceConfig;

// Carriers of one pilot phase step, read by one aligned four-float load.
struct alignas(16) CarrierEntry {
  float pilotSine;     // sin θ (built, not used by the mixing)
  float stereoSine;    // sin 2θ, the 38 kHz carrier
  float rdsSine;       // sin 3θ, the 57 kHz carrier
  float stereoCosine;  // cos 2θ, the 38 kHz quadrature carrier
};

// The MPX demodulator: splits the composite signal into left, right, quad,
// pilot phase and RDS baseband.
//
// Every hop takes a window of 4096 composite samples from inputBuffer (hop
// 3072, overlap 1024), tapers it, cuts the audio band (L+R) and the pilot band
// out of its 4096-point spectrum, tracks the pilot with a phase-locked loop
// sample by sample, multiplies the window by carriers at twice and three times
// the tracked phase (stereo difference, its quadrature, RDS in two phases),
// band-limits the products, picks the stronger RDS product, forms
// left and right (no factor ½) and overlap-adds every output into its ring.
// readBlock then hands out 3072 frames whose six values belong to the same
// input sample.
//
// Threads: inputBuffer is written by the input side without a lock. Everything
// else (setupBandMasks, reset, readBlock) runs under the owner's worker mutex,
// so a hop never meets a mask rebuild or a reset. Nothing is allocated after
// construction. All sample arithmetic is single precision in the written order
// (the build has no floating-point contraction).
//
// The stage operations and the state are public so that the owner can read
// the published values and tests can drive single stages.
class MpxDemodulator : public AlignedNew<MpxDemodulator> {
 public:
  static constexpr uint32_t kWindow = 4096;
  static constexpr uint32_t kHop = 3072;
  static constexpr uint32_t kOverlap = 1024;
  static constexpr uint32_t kBufferFloats = 4128;
  static constexpr uint32_t kTableEntries = 4098;
  static constexpr uint32_t kRingCapacity = 192000;
  static constexpr float kInitialPilotPower = 0.00405f;  // mean square of a 0.09 sine

  // Takes the order-12 FFT set-up; when it does not exist yet the demodulator
  // logs a critical message once and never transforms (readBlock returns 0).
  explicit MpxDemodulator(TessarynInstanceConfig* config);
  MpxDemodulator(const MpxDemodulator&) = delete;
  MpxDemodulator& operator=(const MpxDemodulator&) = delete;

  // Rebuilds every mask whose rate differs and sets the loop's nominal values
  // (pllFrequency back to nominal on every call). Under the worker mutex.
  void setupBandMasks(uint32_t rate) noexcept;
  // Logs "Demodulator reset" and empties the pilot reconstruction ring and the
  // five output rings (stored samples stay). inputBuffer, the loop state,
  // pilotPower and rdsQuadrature are left alone.
  void reset() noexcept;
  // Runs one hop when 4096 samples wait, then hands out
  // n = min(finished samples, maxFrames, 3072) frames.
  uint32_t readBlock(DemodulatedFrame* frames, uint32_t maxFrames) noexcept;

  // One hop; nothing at all when fewer than 4096 input samples wait.
  void process() noexcept;

  // Stages of a hop, in hop order after intake, audio band and pilot band.
  void trackPilot() noexcept;
  // Reads the tapered window from analysisBlock and the phases from
  // pilotPhaseBuffer; writes the four products to their band buffers. On
  // 32-byte vectors where wideVectors is set and the processor has them; the
  // same bits either way.
  void mixCarriers(bool wideVectors = true) noexcept;
  // Band-limits the four products in their buffers, the two of each band
  // through one complex transform pair.
  void filterBands() noexcept;
  void detectRdsPhase() noexcept;
  void matrixStereo() noexcept;
  // Tapers left, right, the chosen RDS product and quad and overlap-adds each
  // into its ring.
  void writeOutputs() noexcept;

  bool hasFft() const noexcept { return fft != nullptr; }

  // The pilot loop's detector angles of one hop: entry i is the angle of the
  // point (a_i, x_{i-1}), a_i = (x_i - x_{i-2}) · quadratureScale, of samples x
  // (x_{-1} = previous, x_{-2} = earlier); NaN where a_i and x_{i-1} are both
  // zero. On 32-byte vectors where wideVectors is set and the processor has
  // them (hasWideVectors); every entry has the same bits either way.
  static void detectorAngles(const float* samples, float previous, float earlier, float quadratureScale,
                             float* angles, bool wideVectors) noexcept;
  static bool hasWideVectors() noexcept;

  // The published pilot level: the amplitude √(2P) of the pilot relative to
  // 0.18, capped at 1.0 (a 0.09 pilot gives 0.5).
  static float pilotLevel(float power) noexcept;

  // Synthesis taper of one 4096-sample block in place.
  void applySynthesisTaper(float* block) const noexcept;

 private:
  void initWindows() noexcept;
  void initCarrierTables() noexcept;

  TessarynInstanceConfig* config;
  const RealFftSetup* fft;

 public:
  // Pilot loop constants and state (radians, radians per sample).
  const float pllPhaseGain = 0.01f;
  const float pllFrequencyGain = 5e-05f;
  const float pllCyclesPerRadian = 0.15915494f;
  const float pllMinFrequency = 0.6152286f;
  const float pllMaxFrequency = 0.62831855f;
  float pllPhase = 0.0f;
  float pllFrequency = 0.0f;
  float pllNominalFrequency = 0.0f;
  float pllTwoSinNominal = 0.0f;
  float pllQuadratureScale = 0.0f;
  float pllPrevSample = 0.0f;
  float pllPrevPrevSample = 0.0f;
  float pilotPower = kInitialPilotPower;
  uint32_t sampleRate = 0;
  // True when the cosine RDS product had the larger energy in the last hop.
  bool rdsQuadrature = false;

  BandMask audioBandMask{0, 16500, 500};
  BandMask pilotBandMask{18675, 19325, 150};
  BandMask rdsBandMask{0, 2375, 150};

  alignas(64) CarrierEntry carrierTable[kTableEntries];
  alignas(64) float rdsCosineTable[kTableEntries];

  alignas(64) float fadeInWindow[kOverlap];
  alignas(64) float fadeOutWindow[kOverlap];
  alignas(64) float synthesisFadeInWindow[kOverlap];
  alignas(64) float synthesisFadeOutWindow[kOverlap];

  alignas(64) float analysisBlock[kBufferFloats];  // the tapered window, kept through the hop
  alignas(64) float audioBandBuffer[kBufferFloats];
  alignas(64) float differenceBandBuffer[kBufferFloats];
  alignas(64) float pilotBandBuffer[kBufferFloats];
  alignas(64) float rdsSineBandBuffer[kBufferFloats];
  alignas(64) float rdsCosineBandBuffer[kBufferFloats];
  alignas(64) float quadBandBuffer[kBufferFloats];
  alignas(64) float leftChannelBuffer[kBufferFloats];
  alignas(64) float rightChannelBuffer[kBufferFloats];
  alignas(64) float rawBlock[3104];
  alignas(64) float pilotPhaseBuffer[kHop];
  alignas(64) float fftWorkBuffer[kBufferFloats];  // the spectrum of every real transform of a hop
  // Two products of one band interleaved, and their spectrum (see filterBands).
  alignas(64) float pairBuffer[2 * kWindow];
  alignas(64) float pairSpectrumBuffer[2 * kWindow];

  SampleRingBuffer<float, kRingCapacity> inputBuffer;
  SampleRingBuffer<float, kWindow> pilotReconstructionBuffer;
  SampleRingBuffer<float, kRingCapacity> pilotOutputBuffer;
  SampleRingBuffer<float, kRingCapacity> leftReconstructionBuffer;
  SampleRingBuffer<float, kRingCapacity> rightReconstructionBuffer;
  SampleRingBuffer<float, kRingCapacity> rdsReconstructionBuffer;
  SampleRingBuffer<float, kRingCapacity> quadReconstructionBuffer;
};
