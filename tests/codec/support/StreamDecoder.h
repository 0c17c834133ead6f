#pragma once

// An independent decoder of the coded stream payload, for tests. It reads
// what the payload coders write (runs of stream versions 0 to 3, the whole
// coded body of a block, the RDS section) with its own bit reader, bin layout,
// scaling and tree construction, and decodes by walking its own tree bit by
// bit. It deliberately shares no code with the encoder side.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace StreamDecoder {

// MSB-first reader over a byte range; reading past the end sets `overrun` and
// yields zero bits.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes(bytes) {}
  uint32_t bit();
  uint64_t bits(uint32_t count);
  size_t bitPosition() const { return position; }
  size_t bytesConsumed() const { return (position + 7) / 8; }
  bool overrun = false;

 private:
  std::span<const uint8_t> bytes;
  size_t position = 0;
};

// A Huffman tree built from leaves in insertion order: the two lightest entries
// (ties to the earlier inserted) are merged, the first becoming the 0 branch.
class Tree {
 public:
  struct Leaf {
    int32_t symbol;
    uint32_t weight;
  };
  explicit Tree(const std::vector<Leaf>& leaves);
  // Walks the tree from the root; false when the input ran out.
  bool decode(BitReader& reader, int32_t& symbol) const;
  // Code bits of a symbol as text ("0101"), empty when it has no leaf.
  std::string codeText(int32_t symbol) const;

 private:
  struct Node {
    int32_t zero = -1;
    int32_t one = -1;
    int32_t symbol = 0;
  };
  std::vector<Node> nodes;
  int32_t root = -1;
};

// Bins of the coarse histogram for a rate value: {first magnitude, nominal width}.
std::vector<std::pair<uint32_t, uint32_t>> binLayout(int32_t rate);

// Leaves of a version 1 to 3 code, in insertion order, from the header values.
std::vector<Tree::Leaf> symbolCodeLeaves(const std::vector<uint32_t>& scaledBins, uint32_t scaledEscape,
                                         int32_t rate);

// Leaves of a version 0 code, in insertion order.
std::vector<Tree::Leaf> legacyCodeLeaves(const std::vector<uint32_t>& counts, int32_t tableLimit);

struct Run {
  bool ok = false;
  std::vector<int32_t> values;
  size_t bytes = 0;  // bytes the run takes, padding included
  std::string error;
};

// One run of stream versions 1 to 3 (weightBits 3 or 4).
Run decodeSymbolRun(std::span<const uint8_t> bytes, size_t count, int32_t rate, uint32_t weightBits,
                    uint32_t escapeWidth);

// One run of stream version 0; quad runs carry zero-run prefixes.
Run decodeLegacyRun(std::span<const uint8_t> bytes, size_t count, int32_t tableLimit, uint32_t escapeWidth,
                    bool quadRun);

struct Block {
  bool ok = false;
  std::vector<int32_t> left, right, quad;
  size_t end = 0;  // payload offset behind the last run
  std::string error;
};

// The coded body of one block from payload offset `start`; the quad channel is
// all zeros when quadAbsent.
Block decodeBody(std::span<const uint8_t> payload, size_t start, size_t n, bool differenceCoded, bool quadAbsent,
                 int32_t rate, int32_t version, uint32_t escapeWidth, int32_t tableLimit);

struct RdsSection {
  uint32_t dataBits = 0;  // N
  bool boundary = false;
  bool pending = false;
  uint32_t phase = 0;  // J modulo 65536
  std::vector<uint8_t> bits;
  size_t bytes = 0;
};

RdsSection decodeRdsSection(std::span<const uint8_t> bytes);

}  // namespace StreamDecoder
