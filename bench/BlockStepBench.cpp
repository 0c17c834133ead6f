// The whole block step without the network: frames in, packet handed to a
// sender with no destination, stream version 3 at 320 kbit/s.
// realtime_factor = 10.625 ms / time per block.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AudioSource.h"
#include "net/TRPSender.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

class BenchSource final : public AudioSource {
 public:
  using AudioSource::AudioSource;
  void start() override {}
  void stop() override {}
};

void BM_BlockStep(benchmark::State& state) {
  TessarynInstanceConfig config;
  config.encoderSettings.streamVersion = static_cast<int>(state.range(0));
  config.encoderSettings.bitRateKbps = 320;
  TRPSender sender(&config);
  auto source = std::make_unique<BenchSource>(&sender, &config);
  std::vector<DemodulatedFrame> frames(2040);
  uint64_t phase = 0;
  constexpr int kBlocks = 100;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& f : frames) {
      const auto t = static_cast<float>(phase++);
      f.left = 0.4f * std::sin(0.0327f * t) + 0.1f * std::sin(0.61f * t);
      f.right = 0.25f * std::sin(0.1014f * t + 0.4f);
      f.quad = 0.0f;
      f.rds = 0.05f * std::sin(0.0388f * t);
      f.pilot = std::fmod(0.0989583f * t, 1.0f);
    }
    state.ResumeTiming();
    // The ring holds 94 blocks: push them, then wait until the encoder has taken them all.
    for (int b = 0; b < kBlocks; ++b) {
      while (source->inputBuffer.available() > 180000) std::this_thread::sleep_for(std::chrono::microseconds(50));
      source->pushFrames(frames.data(), 2040);
    }
    while (source->inputBuffer.available() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  state.counters["realtime_factor"] = benchmark::Counter(10.625e-3 * kBlocks * static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockStep)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
