// The whole encode chain as the program runs it, from composite samples to protected
// packets: the sound-card side pushes 1024-sample chunks of stereo MPX with RDS into a
// demodulating source, whose worker demodulates hop by hop and hands the frames on; the
// encode thread runs the block step (RDS extraction, encoder with its worker, entropy coding,
// packet writing, redundancy group of 20 + 4) and the pacing thread protects every packet
// (CRC-8 and AES-128), with no destination to send to. 200 chunks (about 100 blocks of
// 10.625 ms) per iteration at 320 kbit/s.
//
// The figure is process CPU time, every thread counted: run the binary pinned to one core
// (taskset -c N) for the one-core figure. realtime_factor = signal seconds / CPU seconds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/DemodulatingAudioSource.h"
#include "net/TRPSender.h"
#include "platform/RealFft.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

class ChainSource final : public DemodulatingAudioSource {
 public:
  using DemodulatingAudioSource::DemodulatingAudioSource;
  void start() override {}
  void stop() override {}
};

constexpr double kTwoPi = 6.283185307179586;
constexpr uint32_t kRate = 192000;
constexpr uint32_t kChunk = 1024;
constexpr uint32_t kChunksPerIteration = 200;  // 1.0667 s, about 100 blocks

// Two seconds of music-like stereo MPX: tones with a slow amplitude swing in left and right,
// pilot 0.09, RDS-like baseband on the 57 kHz carrier.
std::vector<float> composite() {
  std::vector<float> out(2 * kRate);
  for (size_t n = 0; n < out.size(); ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double phi = kTwoPi * 19000.0 * t + 0.3;
    const double l = 0.3 * (1.0 + 0.5 * std::sin(kTwoPi * 3.0 * t)) * std::sin(kTwoPi * 523.25 * t) +
                     0.1 * std::sin(kTwoPi * 5000.0 * t);
    const double r = 0.25 * (1.0 + 0.5 * std::sin(kTwoPi * 2.0 * t + 1.0)) * std::sin(kTwoPi * 659.25 * t) +
                     0.08 * std::sin(kTwoPi * 5000.0 * t + 1.0);
    const double rds = 0.05 * std::cos(kTwoPi * 1187.5 / 2.0 * t) * (std::sin(kTwoPi * 97.0 * t) > 0 ? 1.0 : -1.0);
    out[n] = static_cast<float>((l + r) / 2 + ((l - r) / 2) * std::sin(2 * phi) + 0.09 * std::sin(phi) +
                                rds * std::sin(3 * phi));
  }
  return out;
}

void BM_EncodeChain(benchmark::State& state) {
  RealFft::build();
  TessarynInstanceConfig config;
  EncoderSettings& settings = config.encoderSettings;
  settings.streamVersion = static_cast<int>(state.range(0));
  settings.bitRateKbps = 320;
  settings.rateLimit = 0;
  settings.redundancySpan = 20;
  settings.redundancyOverhead = 4;
  settings.protectionEnabled = true;
  settings.writeText(EncoderSettings::kPendingStreamKey, "000102030405060708090a0b0c0d0e0f");
  TRPSender sender(&config);
  auto source = std::make_unique<ChainSource>(&sender, &config);
  const std::vector<float> signal = composite();
  std::vector<float> chunk(kChunk);
  size_t position = 0;
  const auto drained = [&] {
    // Less than a window or a block left: the rest waits for the next iteration's samples.
    return source->demodulator.inputBuffer.available() < MpxDemodulator::kWindow &&
           source->inputBuffer.available() < source->blockFrames() && sender.packetRing().size() == 0;
  };
  for (auto _ : state) {
    for (uint32_t c = 0; c < kChunksPerIteration; ++c) {
      // Stay well inside the rings: the chain runs as fast as it can, never dropping.
      while (source->demodulator.inputBuffer.available() > 4 * MpxDemodulator::kWindow ||
             source->inputBuffer.available() > 100000) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      for (uint32_t i = 0; i < kChunk; ++i) {
        chunk[i] = signal[position];
        position = position + 1 == signal.size() ? 0 : position + 1;
      }
      source->pushInput(chunk.data(), kChunk);
    }
    while (!drained()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(kChunksPerIteration * kChunk) / kRate * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeChain)->Arg(3)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
