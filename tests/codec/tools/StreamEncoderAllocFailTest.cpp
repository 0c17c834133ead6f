// stream_encoder_alloc_fail_test: encoder creation under failing allocations. This binary
// replaces the global allocation functions with a fail-on-request switch, so it runs on its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "codec/StreamEncoderState.h"
#include "codec/support/CodecTestConfig.h"
#include "codec/support/EncoderGoldenDriver.h"

namespace {

// Armed only by the test thread while it creates an encoder; other threads do not allocate then.
struct AllocationSwitch {
  std::atomic<int> failAlignedIn{0};     // n > 0: the n-th aligned allocation from now fails
  std::atomic<bool> failPlainAfterAligned{false}; // the first plain allocation after an aligned one
  std::atomic<bool> alignedSeen{false};
  std::atomic<int64_t> alignedAllocations{0};
  std::atomic<int64_t> alignedReleases{0};
};
AllocationSwitch gSwitch;

void* allocatePlain(std::size_t size) {
  if (gSwitch.failPlainAfterAligned.load() && gSwitch.alignedSeen.load()) {
    gSwitch.failPlainAfterAligned = false;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  const int n = gSwitch.failAlignedIn.load();
  if (n > 0) {
    gSwitch.failAlignedIn = n - 1;
    if (n == 1) throw std::bad_alloc();
  }
  void* p = nullptr;
  if (posix_memalign(&p, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  ++gSwitch.alignedAllocations;
  gSwitch.alignedSeen = true;
  return p;
}

void releaseAligned(void* p) noexcept {
  if (p == nullptr) return;
  ++gSwitch.alignedReleases;
  std::free(p);
}

} // namespace

void* operator new(std::size_t size) { return allocatePlain(size); }
void* operator new[](std::size_t size) { return allocatePlain(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }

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
