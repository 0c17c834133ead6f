#pragma once

#include <cstdint>

// A node of a Huffman tree held in a fixed node pool; children are pool
// indices, kNone for a leaf. Code, length and assigned repeat the code table
// entry of a leaf once codes are assigned.
struct HuffmanNode {
  static constexpr int32_t kNone = -1;

  int32_t left = kNone;
  int32_t right = kNone;
  int32_t symbol = 0;
  uint64_t code = 0;
  uint32_t length = 0;
  bool assigned = false;

  bool isLeaf() const noexcept { return left == kNone; }
};
