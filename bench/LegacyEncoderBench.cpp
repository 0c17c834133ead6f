// Per-block cost of the stream version 0 encoder. realtime_factor = 10.625 ms
// (one block of 408 channel samples) / time per block.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "codec/LegacyEncoder.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

constexpr double kBlockSeconds = 10.625e-3;
// Stride of one channel: input and output hold three channels end to end at 0, kB and 2 * kB.
constexpr uint32_t kB = LegacyEncoder::kMaxBlock;

void BM_LegacyEncodeBlock(benchmark::State& state) {
  TessarynInstanceConfig config;
  auto encoder = std::make_unique<LegacyEncoder>(&config);
  uint8_t slots[36];
  // Set up for 320 kbit/s before the first block.
  encoder->resetState(slots, 320);
  std::vector<float> input(3 * kB);
  std::vector<int32_t> output(3 * kB);
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  double phase = 0.0;
  float energy = 0.0f;
  uint32_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // phase keeps running across iterations, so the tones continue from block to block.
    for (uint32_t i = 0; i < 408; ++i, phase += 1.0) {
      input[i] = static_cast<float>(0.4 * std::sin(phase * 0.1636) + 0.2 * std::sin(phase * 0.71)) + noise(rng);
      input[kB + i] = static_cast<float>(0.25 * std::sin(phase * 0.507 + 0.4)) + noise(rng);
      input[2 * kB + i] = noise(rng);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(encoder->encodeBlock(input.data(), output.data(), 408, energy, count));
    state.PauseTiming();
    // The budget follows every block, outside the timing; 10625 matches the 10.625 ms block.
    encoder->updateBitBudget(10625, 420, energy, count);
    state.ResumeTiming();
  }
  // Blocks per second times 10.625 ms: 50 us per block gives 212.5.
  state.counters["realtime_factor"] =
      benchmark::Counter(kBlockSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LegacyEncodeBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
