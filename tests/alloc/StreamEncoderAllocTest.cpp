/*
 * Checks that the block path of the stream encoder allocates nothing once an encoder exists, for
 * stream versions 1 and 3. Each of 500 blocks fills 408 samples per channel and encodes them. The
 * quantised result is then entropy-coded after any reset packet, and the bytes used are fed back
 * into the bit budget. A reset packet is prepared every 48 blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>

#include "alloc/CountingNew.h"
#include "codec/StreamEncoderState.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

// The three channels lie 4096 floats apart. The third is silent on every third block, so both
// results of encodeBlock occur.
void fillBlock(StreamEncoderState& state, int block) {
  for (int i = 0; i < 408; ++i) {
    const float t = static_cast<float>(block * 408 + i) / 38400.0f;
    state.channelSamples[i] = 0.4f * std::sin(6283.18f * t) + 0.05f * std::sin(31415.9f * t);
    state.channelSamples[4096 + i] = 0.3f * std::sin(19477.9f * t + 0.4f);
    state.channelSamples[8192 + i] = (block % 3 == 0) ? 0.0f : 0.05f * std::sin(4398.2f * t);
  }
}

// The block path of the current encoders on existing encoders: reset sections, block coding on
// both threads, entropy coding and the bit budget allocate nothing.
TEST(StreamEncoderAlloc, BlocksAndResetSectionsAllocateNothing) {
  TessarynInstanceConfig config;
  config.logger.setEnabled(true); // log lines are formatted into fixed buffers
  auto state = std::make_unique<StreamEncoderState>(config);
  for (const int32_t version : {1, 3}) {
    SCOPED_TRACE(version);
    // Each version must create a fresh encoder here, so the allocations of creation fall before
    // the window.
    ASSERT_EQ(state->ensureEncoder(version), EncoderChange::kCreated);
    ResetInputs inputs;
    inputs.streamVersion = version;
    inputs.plus = version == 3;
    inputs.vbr = version == 3;
    inputs.bitRateKbps = version == 3 ? 256 : 320;
    (void)state->prepareResetPacket(inputs); // warm-up: first use of every path
    const uint64_t before = allocationCount();
    for (int block = 0; block < 500; ++block) {
      const int32_t resetBytes = block % 48 == 0 ? state->prepareResetPacket(inputs) : 0;
      // The first five bytes after any reset packet are zeroed on every block.
      for (int k = 0; k < 5; ++k) state->payload[resetBytes + k] = 0;
      fillBlock(*state, block);
      float energy = 0.0f;
      uint32_t count = 0;
      const bool quadSilent = state->encodeBlock(408, energy, count);
      uint32_t position = 0;
      bool difference = false;
      uint32_t quadLength = 0;
      (void)state->entropy.entropyCodeBlock(std::span<const int32_t, 3 * 4096>(state->quantisedBlock, 3 * 4096),
                                            std::span<uint8_t, 32768>(state->payload, 32768), 408,
                                            static_cast<uint32_t>(resetBytes), 3, quadSilent, position, difference,
                                            quadLength, state->bitRateSnapshot, version);
      // The bytes used are 8 plus position plus quadLength minus the reset bytes. For example,
      // position 300, quad 100 and reset 0 give 408.
      state->updateBitBudget(10625, 8 + static_cast<int32_t>(position + quadLength) - resetBytes, 816, energy, count);
    }
    EXPECT_EQ(allocationCount(), before);
  }
}

} // namespace
