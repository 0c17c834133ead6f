/*
 * Checks that two hundred encoded blocks, each followed by a bit-budget update, plus a state reset
 * every fifty blocks, allocate nothing in the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "alloc/CountingNew.h"
#include "codec/LegacyEncoder.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

TEST(LegacyEncoderAlloc, BlocksBudgetsAndResetsAllocateNothing) {
  TessarynInstanceConfig config;
  auto encoder = std::make_unique<LegacyEncoder>(&config);
  constexpr uint32_t kB = LegacyEncoder::kMaxBlock;
  std::vector<float> input(3 * kB);
  std::vector<int32_t> output(3 * kB);
  for (uint32_t i = 0; i < 408; ++i) {
    input[i] = 0.3f * std::sin(0.1f * static_cast<float>(i));
    input[kB + i] = 0.2f * std::sin(0.37f * static_cast<float>(i));
    input[2 * kB + i] = 0.01f * std::sin(0.05f * static_cast<float>(i));
  }
  uint8_t slots[36];
  const uint64_t before = allocationCount();
  float energy = 0.0f;
  uint32_t count = 0;
  for (int block = 0; block < 200; ++block) {
    // Resets come at blocks 0, 50, 100 and 150. Blocks 0 and 100 pass 320 and the other two pass
    // 384, so both values are exercised inside the window.
    if (block % 50 == 0) encoder->resetState(slots, block % 100 == 0 ? 320 : 384);
    encoder->encodeBlock(input.data(), output.data(), 408, energy, count);
    encoder->updateBitBudget(10625, 400, energy, count);
  }
  EXPECT_EQ(allocationCount(), before);
}

}  // namespace
