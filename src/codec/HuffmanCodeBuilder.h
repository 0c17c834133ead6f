#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/BitWriter.h"
#include "codec/CodeTableEntry.h"
#include "codec/HuffmanBinLayout.h"
#include "codec/HuffmanNode.h"
#include "codec/SortedList.h"
#include "settings/TessarynInstanceConfig.h"

// Code header and Huffman code of one symbol array of stream versions 1 to 3.
// The code is built from the scaled values that the header carries and from
// nothing else, so a decoder that read the header builds the identical code.
//
// Symbols: -254..254 the values, +255/-255 the escapes, 256 the zero run. The
// code table covers -255..+257, indexed by symbol + 255.
//
// ListCapacity is the SortedList's capacity (1025 in the stream coder; smaller
// only to exercise the capacity failure); NodeCapacity the node pool's size.
template <uint32_t ListCapacity, uint32_t NodeCapacity = ListCapacity>
class HuffmanCodeBuilder {
 public:
  static constexpr uint32_t kMagnitudes = 255;  // magnitudes 0 to 254 have symbols of their own
  static constexpr int32_t kEscapeSymbol = 255;
  static constexpr int32_t kZeroRunSymbol = 256;
  static constexpr uint32_t kCodeTableSize = 513;

  explicit HuffmanCodeBuilder(TessarynInstanceConfig& config) noexcept : config(config) {}

  // Counts the magnitudes of `count` symbols, writes the code header (8 bits L,
  // L + 1 scaled bin values and the scaled escape count, weightBits each) at
  // bit 7 of out[0], leaves the bit writer behind it and rebuilds the code
  // table. The header goes through the room check as a whole: when it does not
  // fit `room` bytes nothing is written, the table is left alone and the result
  // is false. count 0 gives an all-zero header; nothing divides by zero.
  bool buildTable(const int32_t* symbols, uint32_t count, uint8_t* out, uint32_t room, int32_t rate,
                  uint32_t weightBits) noexcept;

  // The tree step over the scaled values of bins 0 to binCount - 1 and the
  // scaled escape value. False when the SortedList (or the node pool) would
  // overflow: "SortedList exceeded capacity" is logged and the code table keeps
  // the codes of the previous build.
  bool build(uint32_t binCount, int32_t rate, bool withZeroRun) noexcept;

  const CodeTableEntry& codeOf(int32_t symbol) const noexcept { return codeTable[symbol + 255]; }

  // What the last buildTable computed (for tests and diagnostics).
  uint32_t lastBin() const noexcept { return lastBinIndex; }
  uint32_t scaleFactor() const noexcept { return scale; }
  uint32_t scaledBin(uint32_t i) const noexcept { return i <= lastBinIndex ? bins[i] : 0; }
  uint32_t scaledEscape() const noexcept { return escapeCount; }
  uint32_t headerBits() const noexcept { return headerLength; }
  // Bits of the current run so far (header and symbols).
  uint64_t bitsWritten() const noexcept { return writer.bitsWritten(); }
  // Leaves in insertion order (node indices 0 .. leafCount() - 1) with their weights.
  uint32_t leafCount() const noexcept { return leaves; }
  const HuffmanNode& node(uint32_t i) const noexcept { return nodes[i]; }
  uint32_t leafWeight(uint32_t i) const noexcept { return leafWeights[i]; }

 protected:
  TessarynInstanceConfig& config;
  BitWriter writer;  // shared with the symbol writer of the run

 private:
  bool insertLeaf(int32_t symbol, uint32_t weight) noexcept;
  bool capacityExceeded() noexcept {
    config.logger.log(TessaLogger::kError, "SortedList exceeded capacity");
    return false;
  }
  void assignCodes(int32_t root) noexcept;

  uint32_t histogram[kMagnitudes] = {};
  uint32_t escapeCount = 0;  // the count, then its scaled value
  uint32_t bins[HuffmanBinLayout::kMaxBins] = {};  // the sums, then their scaled values
  uint32_t lastBinIndex = 0;
  uint32_t scale = 0;
  uint32_t headerLength = 0;
  HuffmanBinLayout layout;
  CodeTableEntry codeTable[kCodeTableSize];
  HuffmanNode nodes[NodeCapacity];
  uint32_t leafWeights[NodeCapacity] = {};
  int32_t stack[NodeCapacity] = {};
  uint32_t nodeCount = 0;
  uint32_t leaves = 0;
  SortedList<ListCapacity> list;
};

template <uint32_t ListCapacity, uint32_t NodeCapacity>
bool HuffmanCodeBuilder<ListCapacity, NodeCapacity>::buildTable(const int32_t* symbols, uint32_t count,
                                                                uint8_t* out, uint32_t room, int32_t rate,
                                                                uint32_t weightBits) noexcept {
  // Step 1: magnitudes; the most negative value counts as an escape.
  std::fill(std::begin(histogram), std::end(histogram), 0u);
  escapeCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t m = symbols[i] < 0 ? 0u - static_cast<uint32_t>(symbols[i]) : static_cast<uint32_t>(symbols[i]);
    if (m < kMagnitudes) {
      ++histogram[m];
    } else {
      ++escapeCount;
    }
  }

  // Steps 2 to 4: bin sums, maxCount and L.
  layout.compute(rate);
  uint32_t maxCount = escapeCount;
  lastBinIndex = 0;
  for (uint32_t b = 0; b < layout.count; ++b) {
    const uint32_t end = std::min(layout.first[b] + layout.width[b], kMagnitudes);
    uint32_t sum = 0;
    for (uint32_t m = layout.first[b]; m < end; ++m) sum += histogram[m];
    bins[b] = sum;
    maxCount = std::max(maxCount, sum);
    if (sum != 0) lastBinIndex = b;
  }

  // Step 5: scaling to weightBits bits; a non-zero count never becomes 0.
  const uint32_t limit = (1024u << weightBits) - 1025u;
  scale = maxCount != 0 ? limit / maxCount : 0;
  auto scaled = [this](uint32_t s) { return s != 0 ? (scale * s) / 1024 + 1 : 0u; };
  for (uint32_t b = 0; b <= lastBinIndex; ++b) bins[b] = scaled(bins[b]);
  escapeCount = scaled(escapeCount);

  // Step 6: the header, checked as a whole before any bit of it is written.
  headerLength = 8 + (lastBinIndex + 2) * weightBits;
  writer.reset();
  if (!writer.fits(headerLength, room)) return false;
  writer.write(out, lastBinIndex, 8);
  for (uint32_t b = 0; b <= lastBinIndex; ++b) writer.write(out, bins[b], weightBits);
  writer.write(out, escapeCount, weightBits);

  // Step 7. A capacity failure leaves the previous table; the caller writes on.
  (void)build(lastBinIndex + 1, rate, true);
  return true;
}

template <uint32_t ListCapacity, uint32_t NodeCapacity>
bool HuffmanCodeBuilder<ListCapacity, NodeCapacity>::insertLeaf(int32_t symbol, uint32_t weight) noexcept {
  const int32_t index = static_cast<int32_t>(nodeCount++);
  nodes[index] = HuffmanNode{HuffmanNode::kNone, HuffmanNode::kNone, symbol, 0, 0, false};
  leafWeights[index] = weight;
  ++leaves;
  return list.insert(weight, index);
}

template <uint32_t ListCapacity, uint32_t NodeCapacity>
bool HuffmanCodeBuilder<ListCapacity, NodeCapacity>::build(uint32_t binCount, int32_t rate,
                                                           bool withZeroRun) noexcept {
  // Step 1.
  list.clear();
  nodeCount = 0;
  leaves = 0;
  layout.compute(rate);
  binCount = std::min(binCount, layout.count);

  // Room for `n` more leaves, keeping `spare` list entries free as the checks
  // of the stream coder do (a pair needs 3 free entries, leaf 0 two, leaf 256 one).
  auto hasRoom = [this](uint32_t leavesNeeded, uint32_t freeNeeded) {
    return list.size() + freeNeeded <= ListCapacity && nodeCount + leavesNeeded <= NodeCapacity;
  };

  // Step 2: the escape pair.
  const uint32_t e = escapeCount;
  if (e != 0) {
    if (!hasRoom(2, 3)) return capacityExceeded();
    const uint32_t weight = std::max(1u, 1024 * e - 512);
    insertLeaf(kEscapeSymbol, weight);
    insertLeaf(-kEscapeSymbol, weight);
  }
  // Step 3: the zero-run leaf.
  if (withZeroRun) {
    if (!hasRoom(1, 1)) return capacityExceeded();
    insertLeaf(kZeroRunSymbol, 1);
  }

  // Step 4: bin leaves with interpolated densities.
  uint32_t f = 0;
  uint32_t magnitude = 0;
  for (uint32_t i = 0; i < binCount && magnitude < kMagnitudes; ++i) {
    const uint32_t width = layout.width[i];
    const uint32_t s = bins[i];
    if (s == 0) {
      magnitude += width;
      f = 0;
      continue;
    }
    const uint32_t h = 1024 * s;
    const uint32_t hm = h - 512;
    const uint32_t d = hm / width;
    const uint32_t sNext = i + 1 <= lastBinIndex ? bins[i + 1] : 0;
    const uint32_t dNext = (i < 253 && sNext != 0) ? (1024 * sNext - 512) / layout.width[i + 1] : 0;
    const uint32_t spreadNext = d > dNext ? d - dNext : dNext - d;
    const uint32_t spreadPrevious = f > d ? f - d : d - f;
    const uint32_t n = std::min(spreadNext, spreadPrevious) / 2;
    const uint32_t eLeft = f > d ? std::min(f, d + n) : std::max(f, d - n);
    const uint32_t eRight = dNext < d ? std::max(dNext, d - n) : std::min(dNext, d + n);
    const uint32_t p = width / 2;
    const int32_t slopeL = (static_cast<int32_t>(eLeft) - static_cast<int32_t>(d)) / static_cast<int32_t>(std::max(1u, p));
    const int32_t slopeR =
        (static_cast<int32_t>(d) - static_cast<int32_t>(eRight)) / static_cast<int32_t>(std::max(1u, width - p));
    for (uint32_t t = 0; t < width && magnitude < kMagnitudes; ++t, ++magnitude) {
      if (magnitude == 0) {
        if (!hasRoom(1, 2)) return capacityExceeded();
        insertLeaf(0, std::max(1u, 2 * h - 1024));
        continue;
      }
      int32_t v;
      if (width == 1) {
        v = static_cast<int32_t>(hm);
      } else if (t < p) {
        v = static_cast<int32_t>(eLeft) - std::min(static_cast<int32_t>(t) * slopeL, static_cast<int32_t>(eLeft));
      } else {
        v = static_cast<int32_t>(d) - std::min(static_cast<int32_t>(t) * slopeR, static_cast<int32_t>(d));
      }
      const uint32_t weight = v > 1 ? static_cast<uint32_t>(v) : 1u;
      if (!hasRoom(2, 3)) return capacityExceeded();
      insertLeaf(static_cast<int32_t>(magnitude), weight);
      insertLeaf(-static_cast<int32_t>(magnitude), weight);
    }
    f = d;
  }

  // The merge needs one inner node per merge.
  if (list.size() > 1 && nodeCount + list.size() - 1 > NodeCapacity) return capacityExceeded();

  // Step 6: merge the two first entries until one is left.
  mergeHuffmanList(list, nodes, nodeCount);

  // Step 7.
  for (auto& entry : codeTable) entry = CodeTableEntry{};
  if (!list.empty()) assignCodes(list.takeFirst().node);
  return true;
}

template <uint32_t ListCapacity, uint32_t NodeCapacity>
void HuffmanCodeBuilder<ListCapacity, NodeCapacity>::assignCodes(int32_t root) noexcept {
  auto settle = [this](HuffmanNode& leaf) {
    leaf.assigned = true;
    codeTable[leaf.symbol + 255] = CodeTableEntry{leaf.code, leaf.length};
  };
  if (nodes[root].isLeaf()) {
    nodes[root].code = 0;
    nodes[root].length = 1;
    settle(nodes[root]);
    return;
  }
  // Depth first over an explicit stack: every node is pushed once.
  nodes[root].code = 0;
  nodes[root].length = 0;
  uint32_t depth = 0;
  stack[depth++] = root;
  while (depth > 0) {
    HuffmanNode& node = nodes[stack[--depth]];
    if (node.isLeaf()) {
      settle(node);
      continue;
    }
    HuffmanNode& left = nodes[node.left];
    HuffmanNode& right = nodes[node.right];
    left.code = node.code * 2;
    left.length = node.length + 1;
    right.code = node.code * 2 + 1;
    right.length = node.length + 1;
    stack[depth++] = node.right;
    stack[depth++] = node.left;
  }
}
