// Speed of the MPX demodulator: one hop (3072 new samples of stereo MPX, 16 ms
// at 192 kHz) per iteration, and the pilot loop's share of it.
// realtime_factor = 16 ms of signal / time per hop; the target is at least 150
// (one core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/MpxDemodulator.h"
#include "platform/RealFft.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// One second of the acceptance suite's row-1 signal.
std::vector<float> rowOneSecond() {
  // 192000 samples is one second at 192 kHz.
  std::vector<float> out(192000);
  for (size_t n = 0; n < out.size(); ++n) {
    const double t = static_cast<double>(n) / 192000.0;
    const double phi = kTwoPi * 19000.0 * t + 0.3;
    const double l = 0.4 * std::sin(kTwoPi * 1000 * t);
    const double r = 0.25 * std::sin(kTwoPi * 3100 * t + 0.4);
    const double m = 0.05 * std::cos(kTwoPi * 1100 * t);
    // Composite MPX: the sum (L+R)/2 in baseband, the difference (L-R)/2 on the 38 kHz subcarrier
    // (2 phi), the 19 kHz pilot at 0.09 and the m tone on the 57 kHz carrier (3 phi).
    out[n] = static_cast<float>((l + r) / 2 + ((l - r) / 2) * std::sin(2 * phi) + 0.09 * std::sin(phi) +
                                m * std::sin(3 * phi));
  }
  return out;
}

void BM_DemodulatorHop(benchmark::State& state) {
  // Called once before any demodulator is built or used.
  RealFft::build();
  const std::vector<float> signal = rowOneSecond();
  auto demod = std::make_unique<MpxDemodulator>(nullptr);
  demod->setupBandMasks(192000);
  demod->reset();
  auto frames = std::make_unique<DemodulatedFrame[]>(MpxDemodulator::kHop);
  size_t position = 0;
  // These 1024 samples go in once, before timing, so the input buffer stays 1024 samples ahead of
  // the hops written in the loop, which start reading the signal at 1024.
  demod->inputBuffer.write(signal.data(), 1024);
  position = 1024;
  for (auto _ : state) {
    // Wraps when a full hop would run past the end: with a hop of 3072 samples the 62nd hop would
    // start at 1024 + 61 * 3072 = 188416 and end past 192000, so it starts over at 0, with a jump
    // in the signal.
    if (position + MpxDemodulator::kHop > signal.size()) position = 0;
    demod->inputBuffer.write(signal.data() + position, MpxDemodulator::kHop);
    position += MpxDemodulator::kHop;
    benchmark::DoNotOptimize(demod->readBlock(frames.get(), MpxDemodulator::kHop));
  }
  // A rate counter divides by elapsed time: at 100 us per hop, 0.016 / 0.0001 = 160 seconds of
  // signal per second.
  state.counters["realtime_factor"] =
      benchmark::Counter(0.016 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemodulatorHop)->Unit(benchmark::kMicrosecond);

// Isolates trackPilot: a clean pilot goes straight into the reconstruction buffer, with no input
// buffer or band work before it.
void BM_PilotLoop(benchmark::State& state) {
  const std::vector<float> signal = rowOneSecond();
  std::vector<float> pilot(192000);
  for (size_t n = 0; n < pilot.size(); ++n) {
    // The same amplitude, frequency and 0.3 phase as the composite's pilot term.
    pilot[n] = static_cast<float>(0.09 * std::sin(kTwoPi * 19000.0 * static_cast<double>(n) / 192000.0 + 0.3));
  }
  auto demod = std::make_unique<MpxDemodulator>(nullptr);
  demod->setupBandMasks(192000);
  std::vector<float> sink(MpxDemodulator::kHop);
  size_t position = 0;
  for (auto _ : state) {
    if (position + MpxDemodulator::kHop > pilot.size()) position = 0;
    demod->pilotReconstructionBuffer.write(pilot.data() + position, MpxDemodulator::kHop);
    position += MpxDemodulator::kHop;
    demod->trackPilot();
    // Takes each hop's output out again, so the output buffer stays level from one iteration to
    // the next.
    demod->pilotOutputBuffer.read(sink.data(), MpxDemodulator::kHop, MpxDemodulator::kHop);
  }
  // The inverted rate gives time per sample: 30 us per 3072-sample hop is about 9.8 ns.
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * MpxDemodulator::kHop,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PilotLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
