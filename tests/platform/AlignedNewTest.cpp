/*
 * Checks that types deriving from AlignedNew land on 64-byte boundaries, whether created one at a
 * time or as an array.
 */
#include "platform/AlignedNew.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {
struct Block : AlignedNew<Block> {
  char payload[100];
};
}  // namespace

TEST(AlignedNew, SingleObjectsAndArraysAre64ByteAligned) {
  std::vector<std::unique_ptr<Block>> blocks;
  for (int i = 0; i < 16; ++i) {
    blocks.push_back(std::make_unique<Block>());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back().get()) % 64, 0u);
  }
  // The array form goes through new[], so its first element is checked as well.
  std::unique_ptr<Block[]> array(new Block[5]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array.get()) % 64, 0u);
}
