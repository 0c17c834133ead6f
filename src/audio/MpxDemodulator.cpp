#include "audio/MpxDemodulator.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "audio/PhaseAngle.h"
#include "logging/LogEntry.h"
#include "platform/RealFft.h"
#include "platform/VectorExtension.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// The inverse transforms' 1/N, applied to the masked spectra (see applyBandMaskScaled).
constexpr float kInverseScale = 1.0f / MpxDemodulator::kWindow;

// The least powers p with p / 0.0001 and p / 1e-7 (rounded to float) at least 1:
// from them on the loop's gain factors are 1 without the divisions, which a
// rounded quotient, growing with p, cannot undercut.
constexpr float leastPowerForFullFactor(float divisor) noexcept {
  float p = divisor;  // quotient exactly 1; the least such power lies a few steps below at most
  while (true) {
    // The next float toward 0 (p is positive and normal).
    const float below = std::bit_cast<float>(std::bit_cast<uint32_t>(p) - 1u);
    if (below / divisor < 1.0f) return p;
    p = below;
  }
}
constexpr float kFullGainPower = leastPowerForFullFactor(0.0001f);
constexpr float kNoRelaxPower = leastPowerForFullFactor(1e-07f);

// Comparisons as the loop defines them: a NaN in a falls through to b.
inline float minOf(float a, float b) noexcept { return a < b ? a : b; }
inline float maxOf(float a, float b) noexcept { return a > b ? a : b; }

// End-of-hop guard of the loop phase and frequency: huge values, infinities
// and NaN restart from 0.
inline float guardState(float v) noexcept {
  return (-4e27f < v && v < 4e27f) ? maxOf(v, -3.9e27f) : 0.0f;
}

// The loop's phase detector as the product of the analytic pilot (a + i x1) with the
// conjugate carrier at phase: the angle of (a c + x1 s) + i (x1 c - a s).
float detectorError(float a, float x1, float phase) noexcept {
  float s;
  float c;
  ::sincosf(phase, &s, &c);
  const float re = a * c + x1 * s;
  const float im = x1 * c - a * s;
  return std::atan2(im, re);
}

// Detector angles of lanes of consecutive samples: current x_i, previous x_{i-1}, earlier
// x_{i-2}; a zero vector gives NaN.
template <typename Floats, typename Masks>
[[gnu::always_inline]] inline void detectorAnglesOf(const Floats& current, const Floats& previous,
                                                    const Floats& earlier, float quadratureScale,
                                                    Floats& angles) noexcept {
  const Floats a = (current - earlier) * quadratureScale;
  phaseAnglesOf<Floats, Masks>(previous, a, angles);
  const Floats nan = Floats{} + std::numeric_limits<float>::quiet_NaN();
  angles = ((a == 0.0f) & (previous == 0.0f)) ? nan : angles;
}

// Entries from .. to of a hop's detector angles (from >= 2, whole vectors only); returns
// where it stopped.
template <typename Floats, typename Masks>
[[gnu::always_inline]] inline uint32_t detectorAngleRun(const float* in, float* out, uint32_t from, uint32_t to,
                                                        float quadratureScale) noexcept {
  constexpr uint32_t kLanes = sizeof(Floats) / sizeof(float);
  uint32_t i = from;
  for (; i + kLanes <= to; i += kLanes) {
    Floats current;
    Floats previous;
    Floats earlier;
    std::memcpy(&current, in + i, sizeof current);
    std::memcpy(&previous, in + i - 1, sizeof previous);
    std::memcpy(&earlier, in + i - 2, sizeof earlier);
    Floats angles;
    detectorAnglesOf<Floats, Masks>(current, previous, earlier, quadratureScale, angles);
    std::memcpy(out + i, &angles, sizeof angles);
  }
  return i;
}

void detectorAngleRunBaseline(const float* in, float* out, float quadratureScale) noexcept {
  detectorAngleRun<FloatLanes4, MaskLanes4>(in, out, 4, MpxDemodulator::kHop, quadratureScale);
}

__attribute__((target("avx2"))) void detectorAngleRunAvx2(const float* in, float* out,
                                                           float quadratureScale) noexcept {
  const uint32_t done = detectorAngleRun<FloatLanes8, MaskLanes8>(in, out, 4, MpxDemodulator::kHop, quadratureScale);
  detectorAngleRun<FloatLanes4, MaskLanes4>(in, out, done, MpxDemodulator::kHop, quadratureScale);
}

const bool hasAvx2 = Platform::hasAvx2Vectors();

void copyBuffer(float* to, const float* from) noexcept {
  std::memcpy(to, from, sizeof(float) * MpxDemodulator::kBufferFloats);
}

}  // namespace

MpxDemodulator::MpxDemodulator(TessarynInstanceConfig* config)
    : config(config),
      fft(RealFft::setup(12)),
      inputBuffer("MPXD.inputBuffer", config),
      pilotReconstructionBuffer("MPXD.pilotReconstructionBuffer", config),
      pilotOutputBuffer("MPXD.pilotOutputBuffer", config),
      leftReconstructionBuffer("MPXD.leftReconstructionBuffer", config),
      rightReconstructionBuffer("MPXD.rightReconstructionBuffer", config),
      rdsReconstructionBuffer("MPXD.rdsReconstructionBuffer", config),
      quadReconstructionBuffer("MPXD.quadReconstructionBuffer", config) {
  initWindows();
  initCarrierTables();
  std::memset(analysisBlock, 0, sizeof analysisBlock);
  std::memset(audioBandBuffer, 0, sizeof audioBandBuffer);
  std::memset(differenceBandBuffer, 0, sizeof differenceBandBuffer);
  std::memset(pilotBandBuffer, 0, sizeof pilotBandBuffer);
  std::memset(rdsSineBandBuffer, 0, sizeof rdsSineBandBuffer);
  std::memset(rdsCosineBandBuffer, 0, sizeof rdsCosineBandBuffer);
  std::memset(quadBandBuffer, 0, sizeof quadBandBuffer);
  std::memset(leftChannelBuffer, 0, sizeof leftChannelBuffer);
  std::memset(rightChannelBuffer, 0, sizeof rightChannelBuffer);
  std::memset(rawBlock, 0, sizeof rawBlock);
  std::memset(pilotPhaseBuffer, 0, sizeof pilotPhaseBuffer);
  std::memset(fftWorkBuffer, 0, sizeof fftWorkBuffer);
  std::memset(pairBuffer, 0, sizeof pairBuffer);
  std::memset(pairSpectrumBuffer, 0, sizeof pairSpectrumBuffer);
  if (fft == nullptr && config != nullptr) {
    config->logger.log(TessaLogger::kCritical,
                       "Demodulator has no FFT set-up of order 12; input is not demodulated");
  }
}

// Analysis tapers: a raised cosine in double precision. Cross-fade: the
// raised cosine formed in float, raised to 1.71 and normalised, each outer half
// computed and each inner half its complement, so c + d = 1 exactly in float.
// Synthesis tapers: cross-fade divided by the analysis taper.
void MpxDemodulator::initWindows() noexcept {
  for (uint32_t i = 0; i < kOverlap; ++i) {
    fadeInWindow[i] = static_cast<float>(0.5 * (1.0 - std::cos((i + 0.5) * 3.141592653589793 / 1024.0)));
  }
  for (uint32_t i = 0; i < kOverlap; ++i) fadeOutWindow[i] = fadeInWindow[1023 - i];

  const auto crossFade = [](uint32_t j) noexcept {
    const float angle = static_cast<float>(2 * j + 1) * (kPi / 2048.0f);
    const float cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float v = 0.5f * (1.0f - cosine);
    return maxOf(std::pow(v, 1.71f), 1e-13f) / 0.61132103f;
  };
  float fadeIn[kOverlap];
  float fadeOut[kOverlap];
  for (uint32_t i = 0; i < 512; ++i) {
    fadeIn[i] = crossFade(i);
    fadeOut[i] = 1.0f - fadeIn[i];
  }
  for (uint32_t i = 512; i < kOverlap; ++i) {
    fadeOut[i] = crossFade(i + 1024);
    fadeIn[i] = 1.0f - fadeOut[i];
  }
  for (uint32_t i = 0; i < kOverlap; ++i) {
    synthesisFadeInWindow[i] = fadeIn[i] / fadeInWindow[i];
    synthesisFadeOutWindow[i] = fadeOut[i] / fadeOutWindow[i];
  }
}

// 4096 steps per pilot cycle plus two guard entries, each value the double
// sine of the angle formed in double precision, rounded once to float.
void MpxDemodulator::initCarrierTables() noexcept {
  constexpr double kTwoPiD = 6.283185307179586;
  constexpr double kFourPiD = 12.566370614359172;
  constexpr double kSixPiD = 18.84955592153876;
  constexpr double kHalfPiD = 1.5707963267948966;
  for (uint32_t j = 0; j < kTableEntries; ++j) {
    const double u = j * 0.000244140625;
    carrierTable[j].pilotSine = static_cast<float>(std::sin(u * kTwoPiD));
    carrierTable[j].stereoSine = static_cast<float>(std::sin(u * kFourPiD));
    carrierTable[j].rdsSine = static_cast<float>(std::sin(u * kSixPiD));
    carrierTable[j].stereoCosine = static_cast<float>(std::sin((u + 0.125) * kFourPiD));
    rdsCosineTable[j] = static_cast<float>(std::sin(u * kSixPiD + kHalfPiD));
  }
}

void MpxDemodulator::setupBandMasks(uint32_t rate) noexcept {
  sampleRate = rate;
  if (audioBandMask.sampleRate != rate) audioBandMask.build(rate);
  if (pilotBandMask.sampleRate != rate) pilotBandMask.build(rate);
  if (rdsBandMask.sampleRate != rate) rdsBandMask.build(rate);
  const float t = 19000.0f / static_cast<float>(rate);
  const float nominal = (t + t) * kPi;
  const float s = std::sin(nominal);
  pllTwoSinNominal = s + s;
  pllQuadratureScale = 1.0f / (s + s);
  pllNominalFrequency = nominal;
  pllFrequency = nominal;
}

float MpxDemodulator::pilotLevel(float power) noexcept {
  const float level = std::sqrt(2.0f * power) / 0.18f;
  return level < 1.0f ? level : 1.0f;
}

void MpxDemodulator::reset() noexcept {
  if (config != nullptr) config->logger.log(TessaLogger::kInfo, "Demodulator reset");
  pilotReconstructionBuffer.clear();
  leftReconstructionBuffer.clear();
  rightReconstructionBuffer.clear();
  pilotOutputBuffer.clear();
  rdsReconstructionBuffer.clear();
  quadReconstructionBuffer.clear();
}

uint32_t MpxDemodulator::readBlock(DemodulatedFrame* frames, uint32_t maxFrames) noexcept {
  process();
  uint64_t finished = leftReconstructionBuffer.available();
  if (finished > maxFrames) finished = maxFrames;
  if (finished > kHop) finished = kHop;
  const uint32_t n = static_cast<uint32_t>(finished);
  if (n == 0) return 0;
  // The work buffers serve as scratch: the next hop rewrites them before use.
  leftReconstructionBuffer.read(leftChannelBuffer, n, n);
  rightReconstructionBuffer.read(rightChannelBuffer, n, n);
  pilotOutputBuffer.read(pilotBandBuffer, n, n);
  rdsReconstructionBuffer.read(rdsSineBandBuffer, n, n);
  quadReconstructionBuffer.read(quadBandBuffer, n, n);
  // Four frames (24 floats) at a time from the six columns, by lane moves only.
  static_assert(sizeof(DemodulatedFrame) == 6 * sizeof(float));
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    FloatLanes4 l;
    FloatLanes4 r;
    FloatLanes4 q;
    FloatLanes4 p;
    FloatLanes4 s;
    FloatLanes4 c;
    std::memcpy(&l, leftChannelBuffer + i, sizeof l);
    std::memcpy(&r, rightChannelBuffer + i, sizeof r);
    std::memcpy(&q, quadBandBuffer + i, sizeof q);
    std::memcpy(&p, pilotBandBuffer + i, sizeof p);
    std::memcpy(&s, rdsSineBandBuffer + i, sizeof s);
    std::memcpy(&c, rawBlock + i, sizeof c);
    const FloatLanes4 lrLow = __builtin_shufflevector(l, r, 0, 4, 1, 5);
    const FloatLanes4 lrHigh = __builtin_shufflevector(l, r, 2, 6, 3, 7);
    const FloatLanes4 qpLow = __builtin_shufflevector(q, p, 0, 4, 1, 5);
    const FloatLanes4 qpHigh = __builtin_shufflevector(q, p, 2, 6, 3, 7);
    const FloatLanes4 scLow = __builtin_shufflevector(s, c, 0, 4, 1, 5);
    const FloatLanes4 scHigh = __builtin_shufflevector(s, c, 2, 6, 3, 7);
    const FloatLanes4 out[6] = {__builtin_shufflevector(lrLow, qpLow, 0, 1, 4, 5),
                                __builtin_shufflevector(scLow, lrLow, 0, 1, 6, 7),
                                __builtin_shufflevector(qpLow, scLow, 2, 3, 6, 7),
                                __builtin_shufflevector(lrHigh, qpHigh, 0, 1, 4, 5),
                                __builtin_shufflevector(scHigh, lrHigh, 0, 1, 6, 7),
                                __builtin_shufflevector(qpHigh, scHigh, 2, 3, 6, 7)};
    std::memcpy(static_cast<void*>(frames + i), out, sizeof out);
  }
  for (; i < n; ++i) {
    DemodulatedFrame& frame = frames[i];
    frame.left = leftChannelBuffer[i];
    frame.right = rightChannelBuffer[i];
    frame.quad = quadBandBuffer[i];
    frame.pilot = pilotBandBuffer[i];
    frame.rds = rdsSineBandBuffer[i];
    frame.composite = rawBlock[i];
  }
  return n;
}

void MpxDemodulator::applySynthesisTaper(float* block) const noexcept {
  for (uint32_t i = 0; i < kOverlap; ++i) block[i] *= synthesisFadeInWindow[i];
  for (uint32_t i = 0; i < kOverlap; ++i) block[kHop + i] *= synthesisFadeOutWindow[i];
}

void MpxDemodulator::process() noexcept {
  if (inputBuffer.available() < kWindow) return;
  if (fft == nullptr) {
    // Without transforms the window is dropped undemodulated, so the input
    // ring cannot fill up and the worker does not spin on a full window.
    inputBuffer.read(analysisBlock, kWindow, kHop);
    return;
  }

  // Stage 1: intake and analysis. analysisBlock keeps the tapered window for
  // the carrier mixing; its spectrum goes to fftWorkBuffer.
  inputBuffer.read(analysisBlock, kWindow, kHop);
  std::memcpy(rawBlock, analysisBlock, sizeof(float) * kHop);
  for (uint32_t i = 0; i < kOverlap; ++i) analysisBlock[i] *= fadeInWindow[i];
  for (uint32_t i = 0; i < kOverlap; ++i) analysisBlock[kHop + i] *= fadeOutWindow[i];
  fft->forward(analysisBlock, fftWorkBuffer);
  copyBuffer(pilotBandBuffer, fftWorkBuffer);

  // Stage 2: audio band (L+R).
  applyBandMaskScaled(fftWorkBuffer, audioBandMask, kInverseScale);
  fft->inverseUnscaled(fftWorkBuffer, audioBandBuffer);

  // Stage 3: pilot band, overlap-added into a seamless pilot signal.
  applyBandMaskScaled(pilotBandBuffer, pilotBandMask, kInverseScale);
  fft->inverseUnscaled(pilotBandBuffer, fftWorkBuffer);
  applySynthesisTaper(fftWorkBuffer);
  pilotReconstructionBuffer.writeOverlapAdd(fftWorkBuffer, kWindow, kHop);

  // Stages 4 to 6.
  trackPilot();
  mixCarriers();
  filterBands();
  detectRdsPhase();
  matrixStereo();

  // Stage 7: output synthesis.
  writeOutputs();
}

bool MpxDemodulator::hasWideVectors() noexcept { return hasAvx2; }

void MpxDemodulator::detectorAngles(const float* samples, float previous, float earlier, float quadratureScale,
                                    float* angles, bool wideVectors) noexcept {
  const float* in = samples;
  FloatLanes4 first;
  detectorAnglesOf<FloatLanes4, MaskLanes4>(FloatLanes4{in[0], in[1], in[2], in[3]},
                                            FloatLanes4{previous, in[0], in[1], in[2]},
                                            FloatLanes4{earlier, previous, in[0], in[1]}, quadratureScale, first);
  std::memcpy(angles, &first, sizeof first);
  static_assert(kHop % 4 == 0);
  if (wideVectors && hasAvx2) {
    detectorAngleRunAvx2(samples, angles, quadratureScale);
  } else {
    detectorAngleRunBaseline(samples, angles, quadratureScale);
  }
}

void MpxDemodulator::trackPilot() noexcept {
  // Step 1: the hop's finished pilot samples; a short read logs and zero-fills.
  pilotReconstructionBuffer.read(pilotBandBuffer, kHop, kHop);

  // Step 2: working copies of the state.
  float phase = pllPhase;
  float frequency = pllFrequency;
  float power = pilotPower;
  float x1 = pllPrevSample;
  float x2 = pllPrevPrevSample;
  const float quadratureScale = pllQuadratureScale;
  const float nominal = pllNominalFrequency;
  const float phaseGain = pllPhaseGain;
  const float frequencyGain = pllFrequencyGain;
  const float cyclesPerRadian = pllCyclesPerRadian;
  const float minFrequency = pllMinFrequency;
  const float maxFrequency = pllMaxFrequency;

  // Step 3: the loop, sample by sample. The detector's angle is the angle of the analytic
  // pilot (a + i x1) less the phase; the first is free of the loop state, so it is formed for
  // the whole hop beforehand (in vector lanes, into pilotPhaseBuffer) and the loop only
  // subtracts and wraps. A zero vector (its angle rests on signed zeros) is marked by a NaN
  // angle; it, a NaN sample or a phase out of range take the full detector.
  detectorAngles(pilotBandBuffer, x1, x2, quadratureScale, pilotPhaseBuffer, true);
  // The loop leaves the phase in pilotPhaseBuffer and the phase one step ahead in
  // pilotBandBuffer, entry by entry over the values it has consumed.
  for (uint32_t i = 0; i < kHop; ++i) {
    const float x = pilotBandBuffer[i];
    float error = pilotPhaseBuffer[i] - phase;
    if (error > kPi) error = error - kTwoPi;
    if (error < -kPi) error = error + kTwoPi;
    if (!(std::fabs(error) <= kPi)) error = detectorError((x - x2) * quadratureScale, x1, phase);
    const float g = power >= kFullGainPower ? 1.0f : minOf(1.0f, power / 0.0001f);
    const float h = power >= kNoRelaxPower ? 1.0f : minOf(1.0f, power / 1e-07f);
    const float relax = (1.0f - h) * 0.001f;
    frequency = ((1.0f - relax) * frequency + relax * nominal) + (g * frequencyGain) * error;
    frequency = minOf(maxFrequency, frequency);
    frequency = maxOf(frequency, minFrequency);
    float next = ((g * phaseGain) * error + phase) + frequency;
    if (next < -kPi) next = next + kTwoPi;
    if (next > kPi) next = next - kTwoPi;
    phase = next;
    power = 0.0001f * (x * x) + 0.9999f * power;
    pilotPhaseBuffer[i] = phase;
    pilotBandBuffer[i] = phase + frequency;
    x2 = x1;
    x1 = x;
  }
  // Both in cycles, 0 ... 1, four at a time: u = (phase + π) / 2π + ½ less 1 from 1 up.
  for (uint32_t i = 0; i < kHop; i += 4) {
    FloatLanes4 now;
    FloatLanes4 ahead;
    std::memcpy(&now, pilotPhaseBuffer + i, sizeof now);
    std::memcpy(&ahead, pilotBandBuffer + i, sizeof ahead);
    const FloatLanes4 u = (now + kPi) * cyclesPerRadian + 0.5f;
    const FloatLanes4 v = (ahead + kPi) * cyclesPerRadian + 0.5f;
    const FloatLanes4 phaseCycles = u < 1.0f ? u : u - 1.0f;
    const FloatLanes4 aheadCycles = v >= 1.0f ? v - 1.0f : v;
    std::memcpy(pilotPhaseBuffer + i, &phaseCycles, sizeof phaseCycles);
    std::memcpy(pilotBandBuffer + i, &aheadCycles, sizeof aheadCycles);
  }

  // Step 4: store the state. A power that overflowed (a huge finite sample) or
  // turned NaN would stick for good; it restarts from its initial value.
  pllPrevSample = x1;
  pllPrevPrevSample = x2;
  pllPhase = guardState(phase);
  pllFrequency = guardState(frequency);
  pilotPower = std::isfinite(power) ? power : kInitialPilotPower;

  // Step 5: the phases one sample ahead, the frames' pilot values.
  pilotOutputBuffer.write(pilotBandBuffer, kHop);
}

namespace {

using IntLanes4 = int32_t __attribute__((vector_size(16)));
using IntLanes8 = int32_t __attribute__((vector_size(32)));

// Where one run of the carrier mixing reads and writes (see mixCarriers).
struct MixingRun {
  const CarrierEntry* table;
  const float* rdsCosineTable;
  const float* hopPhases;      // entries 0 .. kHop - 1
  const float* overlapPhases;  // entries kHop .. kWindow - 1
  const float* window;
  float* difference;
  float* quad;
  float* rdsSine;
  float* rdsCosine;
};

// Carriers of a vector of phases (cycles) by table interpolation, lane by lane as the
// scalar form: t = phase * 4096, index = trunc(t) limited to 0 ... 4096 (NaN and negative
// give 0), f = t - index, each carrier w e0 + f e1 with w = 1 - f; then the four products
// with the window samples x: 2 sin 2θ x, (cos 2θ x) 2, sin 3θ x and cos 3θ x.
//
// Each table entry's four floats are one 16-byte vector, its unused pilot sine replaced by
// the entry of rdsCosineTable, so one vector product interpolates all four carriers of a
// lane; a transpose then gathers each carrier across the lanes. On 32-byte vectors each
// half holds one lane's carriers (lanes j and j + 4), and the same transpose, done within
// the halves, leaves every carrier in lane order. Inputs and outputs pass through memory
// only, so the 32-byte form never crosses a call.
template <typename Floats, typename Ints>
[[gnu::always_inline]] inline void mixCarriersAt(const MixingRun& run, uint32_t n) noexcept {
  constexpr int kLanes = sizeof(Floats) / sizeof(float);
  static_assert(kLanes == 4 || kLanes == 8);
  Floats phase;
  std::memcpy(&phase, n < MpxDemodulator::kHop ? run.hopPhases + n : run.overlapPhases + (n - MpxDemodulator::kHop),
              sizeof phase);
  const Floats t = phase * 4096.0f;
  const Floats limited = t < 4096.0f ? t : Floats{} + 4096.0f;
  Ints index = __builtin_convertvector(limited, Ints);
  index = t >= 0.0f ? index : Ints{};
  const Floats f = t - __builtin_convertvector(index, Floats);
  const Floats w = 1.0f - f;
  // Entries k and k + 1 of one lane, the cosine table's values in column 0.
  const auto entries = [&run](int32_t k, FloatLanes4& e0, FloatLanes4& e1) noexcept {
    std::memcpy(&e0, &run.table[k], sizeof e0);
    std::memcpy(&e1, &run.table[k + 1], sizeof e1);
    e0[0] = run.rdsCosineTable[k];
    e1[0] = run.rdsCosineTable[k + 1];
  };
  Floats mixed[4];
  for (int j = 0; j < 4; ++j) {
    FloatLanes4 e0;
    FloatLanes4 e1;
    entries(index[j], e0, e1);
    if constexpr (kLanes == 4) {
      mixed[j] = Floats{w[j], w[j], w[j], w[j]} * e0 + Floats{f[j], f[j], f[j], f[j]} * e1;
    } else {
      FloatLanes4 e0Upper;
      FloatLanes4 e1Upper;
      entries(index[j + 4], e0Upper, e1Upper);
      const Floats both0 = __builtin_shufflevector(e0, e0Upper, 0, 1, 2, 3, 4, 5, 6, 7);
      const Floats both1 = __builtin_shufflevector(e1, e1Upper, 0, 1, 2, 3, 4, 5, 6, 7);
      const Floats wj = Floats{w[j], w[j], w[j], w[j], w[j + 4], w[j + 4], w[j + 4], w[j + 4]};
      const Floats fj = Floats{f[j], f[j], f[j], f[j], f[j + 4], f[j + 4], f[j + 4], f[j + 4]};
      mixed[j] = wj * both0 + fj * both1;
    }
  }
  Floats rdsCosine;
  Floats stereoSine;
  Floats rdsSine;
  Floats stereoCosine;
  if constexpr (kLanes == 4) {
    const Floats low01 = __builtin_shufflevector(mixed[0], mixed[1], 0, 4, 1, 5);
    const Floats low23 = __builtin_shufflevector(mixed[2], mixed[3], 0, 4, 1, 5);
    const Floats high01 = __builtin_shufflevector(mixed[0], mixed[1], 2, 6, 3, 7);
    const Floats high23 = __builtin_shufflevector(mixed[2], mixed[3], 2, 6, 3, 7);
    rdsCosine = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
    stereoSine = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
    rdsSine = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
    stereoCosine = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
  } else {
    const Floats low01 = __builtin_shufflevector(mixed[0], mixed[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Floats low23 = __builtin_shufflevector(mixed[2], mixed[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Floats high01 = __builtin_shufflevector(mixed[0], mixed[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Floats high23 = __builtin_shufflevector(mixed[2], mixed[3], 2, 10, 3, 11, 6, 14, 7, 15);
    rdsCosine = __builtin_shufflevector(low01, low23, 0, 1, 8, 9, 4, 5, 12, 13);
    stereoSine = __builtin_shufflevector(low01, low23, 2, 3, 10, 11, 6, 7, 14, 15);
    rdsSine = __builtin_shufflevector(high01, high23, 0, 1, 8, 9, 4, 5, 12, 13);
    stereoCosine = __builtin_shufflevector(high01, high23, 2, 3, 10, 11, 6, 7, 14, 15);
  }
  Floats x;
  std::memcpy(&x, run.window + n, sizeof x);
  const Floats rdsCosineOut = rdsCosine * x;
  const Floats difference = (stereoSine + stereoSine) * x;
  const Floats rdsSineOut = rdsSine * x;
  const Floats quad = (stereoCosine * x) * 2.0f;
  std::memcpy(run.rdsCosine + n, &rdsCosineOut, sizeof rdsCosineOut);
  std::memcpy(run.difference + n, &difference, sizeof difference);
  std::memcpy(run.rdsSine + n, &rdsSineOut, sizeof rdsSineOut);
  std::memcpy(run.quad + n, &quad, sizeof quad);
}

void mixCarriersBaseline(const MixingRun& run) noexcept {
  for (uint32_t n = 0; n < MpxDemodulator::kWindow; n += 4) mixCarriersAt<FloatLanes4, IntLanes4>(run, n);
}

__attribute__((target("avx2"))) void mixCarriersAvx2(const MixingRun& run) noexcept {
  for (uint32_t n = 0; n < MpxDemodulator::kWindow; n += 8) mixCarriersAt<FloatLanes8, IntLanes8>(run, n);
}

}  // namespace

void MpxDemodulator::mixCarriers(bool wideVectors) noexcept {
  // The hop's phases come from the loop; past the hop the phase runs on by the last step,
  // wrapping at 1.
  alignas(16) float phases[kOverlap];
  const float increment = pllFrequency * pllCyclesPerRadian;
  float phase = pilotPhaseBuffer[kHop - 1];
  for (uint32_t n = 0; n < kOverlap; ++n) {
    phase = phase + increment;
    if (phase >= 1.0f) phase = phase - 1.0f;
    phases[n] = phase;
  }
  static_assert(kHop % 8 == 0 && kOverlap % 8 == 0);
  const MixingRun run{carrierTable, rdsCosineTable,       pilotPhaseBuffer,    phases,
                      analysisBlock, differenceBandBuffer, quadBandBuffer,      rdsSineBandBuffer,
                      rdsCosineBandBuffer};
  if (wideVectors && hasAvx2) {
    mixCarriersAvx2(run);
  } else {
    mixCarriersBaseline(run);
  }
}

namespace {

// Two blocks of 4096 floats into 4096 pairs (first, second), and back.
void interleave(const float* first, const float* second, float* pairs) noexcept {
  for (uint32_t i = 0; i < MpxDemodulator::kWindow; i += 4) {
    FloatLanes4 a;
    FloatLanes4 b;
    std::memcpy(&a, first + i, sizeof a);
    std::memcpy(&b, second + i, sizeof b);
    const FloatLanes4 low = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const FloatLanes4 high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    std::memcpy(pairs + 2 * i, &low, sizeof low);
    std::memcpy(pairs + 2 * i + 4, &high, sizeof high);
  }
}

void deinterleave(const float* pairs, float* first, float* second) noexcept {
  for (uint32_t i = 0; i < MpxDemodulator::kWindow; i += 4) {
    FloatLanes4 low;
    FloatLanes4 high;
    std::memcpy(&low, pairs + 2 * i, sizeof low);
    std::memcpy(&high, pairs + 2 * i + 4, sizeof high);
    const FloatLanes4 a = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    const FloatLanes4 b = __builtin_shufflevector(low, high, 1, 3, 5, 7);
    std::memcpy(first + i, &a, sizeof a);
    std::memcpy(second + i, &b, sizeof b);
  }
}

}  // namespace

void MpxDemodulator::filterBands() noexcept {
  // The products are real and each band's gains real and symmetric, so one
  // complex transform serves a pair: masked, its inverse holds the first
  // product band-limited in the real parts and the second in the imaginary.
  struct Pair {
    float* first;
    float* second;
    const BandMask* mask;
  };
  const Pair pairs[2] = {{differenceBandBuffer, quadBandBuffer, &audioBandMask},
                         {rdsSineBandBuffer, rdsCosineBandBuffer, &rdsBandMask}};
  for (const Pair& pair : pairs) {
    interleave(pair.first, pair.second, pairBuffer);
    fft->forwardPair(pairBuffer, pairSpectrumBuffer);
    applyBandMaskToPair(pairSpectrumBuffer, *pair.mask, kInverseScale);
    fft->inversePairUnscaled(pairSpectrumBuffer, pairBuffer);
    deinterleave(pairBuffer, pair.first, pair.second);
  }
}

void MpxDemodulator::detectRdsPhase() noexcept {
  // Sums in sixteen fixed lanes (entry j into lane j mod 16), then the lanes
  // added in lane order: the decision rests on this written order alone, never
  // on how a compiler or machine would split a reduction, and the lanes keep
  // the sums off one long chain of dependent additions.
  constexpr int kVectors = 4;
  FloatLanes4 sine[kVectors] = {};
  FloatLanes4 cosine[kVectors] = {};
  static_assert(kWindow % (4 * kVectors) == 0);
  for (uint32_t j = 0; j < kWindow; j += 4 * kVectors) {
    for (int v = 0; v < kVectors; ++v) {
      FloatLanes4 s;
      FloatLanes4 c;
      std::memcpy(&s, rdsSineBandBuffer + j + 4 * v, sizeof s);
      std::memcpy(&c, rdsCosineBandBuffer + j + 4 * v, sizeof c);
      sine[v] = sine[v] + s * s;
      cosine[v] = cosine[v] + c * c;
    }
  }
  float sineEnergy = 0.0f;
  float cosineEnergy = 0.0f;
  for (int v = 0; v < kVectors; ++v) {
    for (int lane = 0; lane < 4; ++lane) {
      sineEnergy = sineEnergy + sine[v][lane];
      cosineEnergy = cosineEnergy + cosine[v][lane];
    }
  }
  rdsQuadrature = sineEnergy < cosineEnergy;
}

void MpxDemodulator::matrixStereo() noexcept {
  for (uint32_t j = 0; j < kWindow; ++j) {
    leftChannelBuffer[j] = audioBandBuffer[j] + differenceBandBuffer[j];
    rightChannelBuffer[j] = audioBandBuffer[j] - differenceBandBuffer[j];
  }
}

void MpxDemodulator::writeOutputs() noexcept {
  applySynthesisTaper(leftChannelBuffer);
  leftReconstructionBuffer.writeOverlapAdd(leftChannelBuffer, kWindow, kHop);
  applySynthesisTaper(rightChannelBuffer);
  rightReconstructionBuffer.writeOverlapAdd(rightChannelBuffer, kWindow, kHop);
  float* const rds = rdsQuadrature ? rdsCosineBandBuffer : rdsSineBandBuffer;
  applySynthesisTaper(rds);
  rdsReconstructionBuffer.writeOverlapAdd(rds, kWindow, kHop);
  applySynthesisTaper(quadBandBuffer);
  quadReconstructionBuffer.writeOverlapAdd(quadBandBuffer, kWindow, kHop);
}
