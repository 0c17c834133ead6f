/*
 * Times StreamEncryptor::protect on one packet of 460, 1400 or 4095 bytes, with protection enabled
 * and a pending stream key written into the config, and reports bytes per second from the
 * iteration count and packet size.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "net/StreamEncryptor.h"
#include "settings/TessarynInstanceConfig.h"

// Protection of one packet on the pacing thread: CRC, move and AES-128-ECB.
static void BM_ProtectPacket(benchmark::State& state) {
  TessarynInstanceConfig config;
  config.encoderSettings.protectionEnabled = true;
  config.encoderSettings.writeText(EncoderSettings::kPendingStreamKey, "000102030405060708090a0b0c0d0e0f");
  StreamEncryptor encryptor(&config);
  const auto n = static_cast<uint32_t>(state.range(0));
  // The 4096-byte buffer holds the largest argument, 4095, and is never refilled, so each
  // iteration protects whatever the previous one left in it.
  std::vector<uint8_t> packet(4096, 0x5A);
  for (auto _ : state) {
    benchmark::DoNotOptimize(encryptor.protect(packet.data(), n));
    // Makes the writes into the packet count as observable, so they are not optimised away.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_ProtectPacket)->Arg(460)->Arg(1400)->Arg(4095);
