#include "audio/MpxDemodulator.h"

#include <algorithm>

#include "logging/LogEntry.h"

MpxDemodulator::MpxDemodulator(TessarynInstanceConfig* configuration)
    : inputBuffer("MPXD.inputBuffer", configuration), config(configuration) {}

void MpxDemodulator::setupBandMasks(uint32_t sampleRate) noexcept { rate = sampleRate; }

void MpxDemodulator::reset() noexcept { config->logger.log(TessaLogger::kInfo, "Demodulator reset"); }

uint32_t MpxDemodulator::readBlock(DemodulatedFrame* frames, uint32_t maxFrames) noexcept {
  if (inputBuffer.available() < kWindow) return 0;
  inputBuffer.read(window, kWindow, kHop);
  const uint32_t n = std::min(maxFrames, kHop);
  for (uint32_t i = 0; i < n; ++i) frames[i] = DemodulatedFrame{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, window[i]};
  return n;
}
