/*
 * Runs a thousand blocks through RDS bit extraction and then entropy coding, and checks that
 * nothing allocates anywhere in the process while they run. Both coders are created and configured
 * before the count is taken. The inputs are seeded random values and a slow sine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "alloc/CountingNew.h"
#include "codec/EntropyCodingState.h"
#include "codec/RdsBitExtractor.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

struct Frame {
  float left, right, quad, pilot, rds, raw;
};

TEST(EntropyCodingAlloc, BlocksAndRdsSectionsAllocateNothing) {
  TessarynInstanceConfig config;
  auto state = std::make_unique<EntropyCodingState>(config);
  auto extractor = std::make_unique<RdsBitExtractor>(config);
  constexpr uint32_t kChannel = EntropyCodingState::kMaxValuesPerChannel;
  std::vector<int32_t> quantised(3 * kChannel);
  std::vector<uint8_t> payload(EntropyCodingState::kPayloadBytes);
  std::vector<Frame> frames(2040);
  std::mt19937 rng(1);
  // Only the first 408 values of each channel are set: the first ranges over -40..40, the second
  // stays within one of the first, and the third ranges over -4..4.
  for (uint32_t i = 0; i < 408; ++i) {
    quantised[i] = static_cast<int32_t>(rng() % 81) - 40;
    quantised[kChannel + i] = quantised[i] + static_cast<int32_t>(rng() % 3) - 1;
    quantised[2 * kChannel + i] = static_cast<int32_t>(rng() % 9) - 4;
  }
  // 0.0388 rad per frame gives about 2π / 0.0388 ≈ 162 frames per period, at amplitude 0.02.
  for (uint32_t i = 0; i < 2040; ++i) frames[i].rds = 0.02f * std::sin(0.0388f * static_cast<float>(i));
  state->blockCoder().setEscapeWidth(8);
  state->legacyCoder().setEscapeWidth(8);
  state->legacyCoder().setTableLimit(16);

  // allocationCount covers every thread, so an allocation made by either object on any thread
  // fails the test.
  const uint64_t before = allocationCount();
  for (int block = 0; block < 1000; ++block) {
    uint32_t position = 0, quadLength = 0;
    bool differenceCoded = false;
    extractor->setNominalIncrement(1187.5f / 192000.0f);
    // The extractor writes from payload offset 2 onwards, and its signed result is passed to the
    // coder as unsigned.
    const int32_t b = extractor->extract(frames.data(), 2040, payload.data() + 2);
    state->entropyCodeBlock(std::span<const int32_t, 3 * kChannel>(quantised.data(), 3 * kChannel),
                            std::span<uint8_t, EntropyCodingState::kPayloadBytes>(payload.data(), payload.size()),
                            408, 0, static_cast<uint32_t>(b), false, position, differenceCoded, quadLength, 320,
                            block % 4);
  }
  EXPECT_EQ(allocationCount(), before);
}

}  // namespace
