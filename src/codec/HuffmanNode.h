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

// Merges the two first entries of a sorted list into a new inner node of the
// pool until one entry is left (its node is the root). A merged weight of 0
// counts as 1. The caller has checked that the pool has room for every merge.
template <typename List>
void mergeHuffmanList(List& list, HuffmanNode* nodes, uint32_t& nodeCount) noexcept {
  while (list.size() >= 2) {
    const auto a = list.takeFirst();
    const auto b = list.takeFirst();
    const int32_t index = static_cast<int32_t>(nodeCount++);
    nodes[index] = HuffmanNode{a.node, b.node, 0, 0, 0, false};
    const uint32_t sum = a.weight + b.weight;
    list.insert(sum != 0 ? sum : 1u, index);
  }
}
