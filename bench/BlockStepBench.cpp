// The whole block step without the network: frames in, packet handed to a
// sender with no destination, stream version 3 at 320 kbit/s; and its three
// main parts (RDS extractor, encoder, entropy coding) timed one at a time in the
// same chain over the same frames, so their shares of the step can be read off.
// realtime_factor = 10.625 ms / time per block.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "audio/AudioSource.h"
#include "codec/StreamEncoderState.h"
#include "net/TRPSender.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

class BenchSource final : public AudioSource {
 public:
  using AudioSource::AudioSource;
  void start() override {}
  void stop() override {}
};

constexpr uint32_t kFrames = 2040;
constexpr uint32_t kChannelSamples = 408;  // every fifth frame at 192 kHz
constexpr double kBlockSeconds = 10.625e-3;

// Music-like frames with an RDS band and a running pilot phase; phase counts frames.
void fillFrames(DemodulatedFrame* frames, size_t count, uint64_t& phase) {
  for (size_t i = 0; i < count; ++i) {
    DemodulatedFrame& f = frames[i];
    const auto t = static_cast<float>(phase++);
    f.left = 0.4f * std::sin(0.0327f * t) + 0.1f * std::sin(0.61f * t);
    f.right = 0.25f * std::sin(0.1014f * t + 0.4f);
    f.quad = 0.0f;
    f.rds = 0.05f * std::sin(0.0388f * t);
    f.pilot = std::fmod(0.0989583f * t, 1.0f);
  }
}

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
    fillFrames(frames.data(), frames.size(), phase);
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

enum class Part { kRdsExtractor, kEncoder, kEntropyCoding };

// One block step's coding chain on the calling thread, version 3 at 320 kbit/s, without the
// pilot bytes and the transport: RDS section, channel split, reset section when due (every
// 48th block), encodeBlock, entropyCodeBlock and the bit budget (header 9 bytes). Only the
// chosen part is timed (manual time), so time per iteration is that part's time per block.
void BM_BlockStepPart(benchmark::State& state, Part part) {
  TessarynInstanceConfig config;
  auto encoder = std::make_unique<StreamEncoderState>(config);
  constexpr uint32_t kDistinctBlocks = 96;
  std::vector<DemodulatedFrame> frames(kDistinctBlocks * kFrames);
  uint64_t phase = 0;
  fillFrames(frames.data(), frames.size(), phase);
  if (encoder->ensureEncoder(3) != EncoderChange::kCreated) {
    state.SkipWithError("no encoder");
    return;
  }
  ResetInputs inputs;
  inputs.bitRateKbps = 320;
  inputs.streamVersion = 3;
  inputs.pilotLevel = 0.5f;
  const uint32_t limit = static_cast<uint32_t>(192000.0f * 0.5f);
  bool resetDue = true;
  float* left = encoder->channelSamples;
  float* right = left + StreamEncoderState::kMaxBlock;
  float* quad = right + StreamEncoderState::kMaxBlock;
  double partSeconds = 0.0;
  uint64_t blocks = 0;

  for (auto _ : state) {
    const DemodulatedFrame* block = frames.data() + (blocks % kDistinctBlocks) * kFrames;
    encoder->framesSinceReset += kFrames;
    int32_t resetBytes = 0;
    if (resetDue || encoder->framesSinceReset > limit) {
      resetDue = false;
      resetBytes = encoder->prepareResetPacket(inputs);
    }
    const auto r = static_cast<uint32_t>(resetBytes);

    auto start = std::chrono::steady_clock::now();
    encoder->rdsExtractor.setNominalIncrement(encoder->rdsExtractor.bitRate() / 192000.0f);
    const auto rdsBytes = static_cast<uint32_t>(encoder->rdsExtractor.extract(block, kFrames, encoder->payload + r + 2));
    auto end = std::chrono::steady_clock::now();
    double seconds = part == Part::kRdsExtractor ? std::chrono::duration<double>(end - start).count() : 0.0;

    for (uint32_t i = 0; i < kChannelSamples; ++i) {
      left[i] = block[5 * i].left;
      right[i] = block[5 * i].right;
      quad[i] = block[5 * i].quad;
    }
    float energy = 0.0f;
    uint32_t count = 0;
    start = std::chrono::steady_clock::now();
    const bool quadSilent = encoder->encodeBlock(kChannelSamples, energy, count);
    end = std::chrono::steady_clock::now();
    if (part == Part::kEncoder) seconds = std::chrono::duration<double>(end - start).count();

    uint32_t position = 0;
    bool difference = false;
    uint32_t quadLength = 0;
    start = std::chrono::steady_clock::now();
    const bool coded = encoder->entropy.entropyCodeBlock(
        std::span<const int32_t, EntropyCodingState::kQuantisedValues>(encoder->quantisedBlock),
        std::span<uint8_t, EntropyCodingState::kPayloadBytes>(encoder->payload), kChannelSamples, r, rdsBytes,
        quadSilent, position, difference, quadLength, encoder->bitRateSnapshot, 3);
    end = std::chrono::steady_clock::now();
    if (part == Part::kEntropyCoding) seconds = std::chrono::duration<double>(end - start).count();
    benchmark::DoNotOptimize(coded);

    encoder->updateBitBudget(10625, 9 + static_cast<int32_t>(position + quadLength) - resetBytes, 2 * kChannelSamples,
                             energy, count);
    state.SetIterationTime(seconds);
    partSeconds += seconds;
    ++blocks;
  }
  state.counters["realtime_factor"] = kBlockSeconds * static_cast<double>(blocks) / partSeconds;
}
BENCHMARK_CAPTURE(BM_BlockStepPart, rds_extractor, Part::kRdsExtractor)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BlockStepPart, encoder, Part::kEncoder)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BlockStepPart, entropy_coding, Part::kEntropyCoding)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
