// Redundancy encoder throughput and the cost of writing one packet.

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "net/Cauchy256.h"
#include "net/TRPSender.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

// Bytes of data (k x L) encoded per second.
void BM_CauchyEncode(benchmark::State& state) {
  // k data blocks, m recovery blocks, each blockBytes long.
  const int k = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  const int blockBytes = static_cast<int>(state.range(2));
  std::vector<std::vector<uint8_t>> data(static_cast<size_t>(k), std::vector<uint8_t>(static_cast<size_t>(blockBytes)));
  uint32_t x = 12345;
  for (auto& block : data) {
    // Linear congruential generator with a fixed seed, taking the top byte of each state, so every
    // run encodes the same data.
    for (auto& b : block) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  }
  std::vector<const uint8_t*> pointers;
  for (const auto& block : data) pointers.push_back(block.data());
  // The m recovery blocks are written contiguously, blockBytes apart.
  std::vector<uint8_t> recovery(static_cast<size_t>(m) * blockBytes);
  auto workspace = std::make_unique<FecWorkspace>();
  // Initialised once, before the first encode.
  cauchy_256_init();
  for (auto _ : state) {
    benchmark::DoNotOptimize(cauchy_256_encode(k, m, pointers.data(), recovery.data(), blockBytes, *workspace));
    benchmark::ClobberMemory();
  }
  // Only data bytes are counted: 64 blocks of 1400 bytes are 89600 bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * k * blockBytes);
}
BENCHMARK(BM_CauchyEncode)->Args({64, 4, 1400})->Args({10, 10, 1400})->Args({200, 55, 1400});

// writePacket (with its enqueue) in batches of 200; the pacing thread drains the
// ring between batches, outside the timing (L = 0, no destinations).
void BM_WritePacket(benchmark::State& state) {
  TessarynInstanceConfig config;
  const bool redundancy = state.range(0) != 0;
  // Redundancy on means a span of 64 with 4 extra; off sets both to zero.
  config.encoderSettings.redundancySpan = redundancy ? 64 : 0;
  config.encoderSettings.redundancyOverhead = redundancy ? 4 : 0;
  config.encoderSettings.rateLimit = 0;
  TRPSender sender(&config);
  // A fixed 417-byte payload, the length passed to writePacket.
  std::vector<uint8_t> payload(417, 0x5A);
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      benchmark::DoNotOptimize(sender.writePacket(payload.data(), 3, 417, 2040, false, false, false, true, false,
                                                  0.0f, 0, 1.0f));
    }
    state.PauseTiming();
    while (sender.packetRing().size() > 0) std::this_thread::yield();
    state.ResumeTiming();
  }
  // Items are packets, 200 per iteration.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 200);
}
BENCHMARK(BM_WritePacket)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
