#pragma once

#include <cstdint>

// One symbol's Huffman code: the code sits in the low `length` bits, the first
// bit from the root being the most significant of them. Length 0: no code.
struct CodeTableEntry {
  uint64_t code = 0;
  uint32_t length = 0;
};
