// Per-block cost of the payload coders. realtime_factor = 10.625 ms (one block
// of 2040 frames at 192 kHz) / time per block.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "codec/EntropyCodingState.h"
#include "codec/RdsBitExtractor.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

constexpr double kBlockSeconds = 10.625e-3;
// Stride of one channel in the quantised array; the three channels lie end to end at 0, kChannel
// and 2 * kChannel.
constexpr uint32_t kChannel = EntropyCodingState::kMaxValuesPerChannel;

int32_t laplacian(std::mt19937& rng, double scale, int32_t limit) {
  const double u = std::uniform_real_distribution<double>(1e-12, 1.0)(rng);
  const int32_t m = std::min(static_cast<int32_t>(-scale * std::log(u)), limit);
  // The sign comes from the low bit of a fresh draw; zero stays zero either way.
  return (rng() & 1) ? m : -m;
}

// state.range(0): 0 = Laplacian values up to about 40, 1 = every magnitude to 254 present.
void BM_EntropyCodeBlock(benchmark::State& state) {
  TessarynInstanceConfig config;
  auto coding = std::make_unique<EntropyCodingState>(config);
  coding->blockCoder().setEscapeWidth(8);
  std::vector<int32_t> quantised(3 * kChannel);
  std::vector<uint8_t> payload(EntropyCodingState::kPayloadBytes);
  std::mt19937 rng(1);
  const bool wide = state.range(0) == 1;
  // Only the first 408 values of each channel are set, the block length passed to
  // entropyCodeBlock; the rest stay zero.
  for (uint32_t i = 0; i < 408; ++i) {
    for (uint32_t c = 0; c < 3; ++c) {
      // (i * 5 + c * 77) % 509 - 254 spans -254 to 254; 5 and 509 share no factor, so the 408
      // values of one channel are all distinct, and i = 0, c = 1 gives 77 - 254 = -177.
      quantised[c * kChannel + i] = wide ? static_cast<int32_t>((i * 5 + c * 77) % 509) - 254 : laplacian(rng, 8.0, 40);
    }
  }
  const int32_t version = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    uint32_t position = 0, quadLength = 0;
    bool differenceCoded = false;
    // In the order of the block step's call: 408 values per channel, no reset section, 5 RDS
    // bytes, quad not silent, 320 kbit/s and the version under test.
    const bool ok = coding->entropyCodeBlock(
        std::span<const int32_t, 3 * kChannel>(quantised.data(), 3 * kChannel),
        std::span<uint8_t, EntropyCodingState::kPayloadBytes>(payload.data(), payload.size()), 408, 0, 5, false,
        position, differenceCoded, quadLength, 320, version);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(payload.data());
  }
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EntropyCodeBlock)->ArgNames({"allMagnitudes", "version"})->Args({0, 1})->Args({1, 1})->Args({0, 3})->Args({1, 3});

struct Frame {
  // Only rds is written below; the other fields keep the zero the vector gave them.
  float left, right, quad, pilot, rds, raw;
};

void BM_RdsExtract(benchmark::State& state) {
  TessarynInstanceConfig config;
  auto extractor = std::make_unique<RdsBitExtractor>(config);
  std::vector<Frame> frames(2040);
  std::mt19937 rng(2);
  uint8_t out[RdsBitExtractor::kMaxSectionBytes];
  uint32_t bit = 0;
  uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& f : frames) {
      // 162 frames per bit, close to 192000 / 1187.5 = 161.68.
      if (n % 162 == 0) bit = rng() & 1;  // about one bit per 161.7 frames
      // n keeps running across iterations, so the 1187.5 Hz tone stays continuous from one block
      // to the next while its sign follows the bit.
      f.rds = static_cast<float>((bit ? 0.0225 : -0.0225) * std::sin(2.0 * 3.14159265358979 * 1187.5 * n / 192000.0));
      ++n;
    }
    state.ResumeTiming();
    // Bits per frame, 1187.5 / 192000, about 0.00618, set before each extract as the block step
    // does.
    extractor->setNominalIncrement(1187.5f / 192000.0f);
    benchmark::DoNotOptimize(extractor->extract(frames.data(), 2040, out));
  }
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RdsExtract);

}  // namespace
