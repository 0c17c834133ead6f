// Block coding of the current encoders on a block of music-like signal at 320 kbit/s.
// realtime_factor = 10.625 ms / time per block: process CPU time of all threads, or wall time
// (the ..._Wall variants; the double encoder's worker may run on a second core, the float
// encoder codes on the calling thread only). Pin with taskset to compare one and two cores.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "codec/StreamEncoderState.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

constexpr double kBlockSeconds = 0.010625;

// The golden generator's music segment: amplitude-modulated tones with a 5000 Hz component.
void fillMusicBlock(StreamEncoderState& state, int block) {
  constexpr double kTwoPi = 2.0 * M_PI;
  for (int i = 0; i < 408; ++i) {
    const double t = static_cast<double>((180 + block % 120) * 408 + i) / 38400.0;
    state.channelSamples[i] = static_cast<float>(0.3 * (1.0 + 0.5 * std::sin(kTwoPi * 3.0 * t)) *
                                                     std::sin(kTwoPi * 523.25 * t) +
                                                 0.1 * std::sin(kTwoPi * 5000.0 * t));
    state.channelSamples[4096 + i] = static_cast<float>(0.25 * (1.0 + 0.5 * std::sin(kTwoPi * 2.0 * t + 1.0)) *
                                                            std::sin(kTwoPi * 659.25 * t) +
                                                        0.08 * std::sin(kTwoPi * 5000.0 * t + 1.0));
    state.channelSamples[8192 + i] =
        static_cast<float>(0.1 * (1.0 + 0.5 * std::sin(kTwoPi * 5.0 * t)) * std::sin(kTwoPi * 1200.0 * t));
  }
}

void runBlocks(benchmark::State& bench, int32_t version) {
  TessarynInstanceConfig config;
  auto state = std::make_unique<StreamEncoderState>(config);
  (void)state->ensureEncoder(version);
  ResetInputs inputs;
  inputs.streamVersion = version;
  inputs.bitRateKbps = 320;
  (void)state->prepareResetPacket(inputs);
  int block = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    fillMusicBlock(*state, block);
    bench.ResumeTiming();
    float energy = 0.0f;
    uint32_t count = 0;
    benchmark::DoNotOptimize(state->encodeBlock(408, energy, count));
    // A block at its allowance keeps the scales where they are.
    state->updateBitBudget(10625, 425, 816, energy, count);
    ++block;
  }
  bench.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(bench.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate);
}

void BM_RarerudDoubleBlock(benchmark::State& bench) { runBlocks(bench, 1); }
void BM_RarerudFloatBlock(benchmark::State& bench) { runBlocks(bench, 3); }
BENCHMARK(BM_RarerudDoubleBlock)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RarerudDoubleBlock)->Name("BM_RarerudDoubleBlock_Wall")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RarerudFloatBlock)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RarerudFloatBlock)->Name("BM_RarerudFloatBlock_Wall")->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PrepareResetPacket(benchmark::State& bench) {
  const auto version = static_cast<int32_t>(bench.range(0));
  TessarynInstanceConfig config;
  auto state = std::make_unique<StreamEncoderState>(config);
  (void)state->ensureEncoder(version);
  ResetInputs inputs;
  inputs.streamVersion = version;
  inputs.bitRateKbps = 320;
  for (auto _ : bench) benchmark::DoNotOptimize(state->prepareResetPacket(inputs));
}
BENCHMARK(BM_PrepareResetPacket)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
