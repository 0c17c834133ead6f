// stream_encoder_alloc_fail_test: encoder creation under failing allocations. This binary
// replaces the global allocation functions with a fail-on-request switch, so it runs on its own.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "codec/support/AllocationSwitch.h"

#include "codec/StreamEncoderState.h"
#include "codec/support/CodecTestConfig.h"
#include "codec/support/EncoderGoldenDriver.h"

namespace {

using CodecTest::CodecTestConfig;

bool codesABlock(StreamEncoderState& state) {
  float* left = state.channelSamples;
  EncoderGolden::generateBlock(3, left, left + 4096, left + 8192);
  float energy = 0.0f;
  uint32_t count = 0;
  (void)state.encodeBlock(408, energy, count);
  return count == 816 && energy > 0.0f;
}

TEST(StreamEncoderAllocation, FailedCreationKeepsTheOtherEncoderAndIsReportedOncePerEpisode) {
  gSwitch.reset();
  const int64_t allocationsBefore = gSwitch.alignedAllocations.load();
  const int64_t releasesBefore = gSwitch.alignedReleases.load();
  CodecTestConfig config;
  {
    auto state = std::make_unique<StreamEncoderState>(config.instance());
    ASSERT_EQ(state->ensureEncoder(1), EncoderChange::kCreated);
    ResetInputs inputs;
    inputs.streamVersion = 1;
    (void)state->prepareResetPacket(inputs);
    Rarerud<double, 0>* const kept = state->doubleEncoder.get();

    // The encoder object, the left quantizer, the right quantizer, then a shared pointer's
    // control block (or the worker's thread state): every step of the creation fails once.
    for (int failure = 0; failure < 4; ++failure) {
      SCOPED_TRACE(failure);
      const int64_t liveBefore = gSwitch.alignedAllocations.load() - gSwitch.alignedReleases.load();
      if (failure < 3) {
        gSwitch.failAlignedIn = failure + 1;
      } else {
        gSwitch.alignedSeen = false;
        gSwitch.failPlainAfterAligned = true;
      }
      EXPECT_EQ(state->ensureEncoder(3), EncoderChange::kFailed);
      gSwitch.failAlignedIn = 0;
      gSwitch.failPlainAfterAligned = false;
      EXPECT_EQ(gSwitch.alignedAllocations.load() - gSwitch.alignedReleases.load(), liveBefore); // nothing leaks
      EXPECT_FALSE(state->floatEncoder);
      EXPECT_EQ(state->doubleEncoder.get(), kept);
      EXPECT_TRUE(codesABlock(*state)); // the other encoder keeps working
    }

    // The next creation succeeds and releases the double encoder.
    EXPECT_EQ(state->ensureEncoder(3), EncoderChange::kCreated);
    EXPECT_FALSE(state->doubleEncoder);
    inputs.streamVersion = 3;
    EXPECT_EQ(state->prepareResetPacket(inputs), 41);
    EXPECT_TRUE(codesABlock(*state));

    // A new episode is reported again.
    gSwitch.failAlignedIn = 1;
    EXPECT_EQ(state->ensureEncoder(2), EncoderChange::kFailed);
    gSwitch.failAlignedIn = 0;
    EXPECT_TRUE(state->floatEncoder);
  }
  EXPECT_EQ(gSwitch.alignedAllocations.load() - allocationsBefore, gSwitch.alignedReleases.load() - releasesBefore);
  EXPECT_EQ(config.countPosted("Failed to create the encoder of stream version 3: std::bad_alloc"), 1);
  EXPECT_EQ(config.countPosted("Failed to create the encoder of stream version 2: std::bad_alloc"), 1);
  EXPECT_EQ(config.countLogged(5, "Failed to create the encoder of stream version 3: std::bad_alloc"), 1);
}

} // namespace
