#pragma once

#include <cstdint>

#include "codec/BitWriter.h"
#include "codec/CodeTableEntry.h"
#include "codec/HuffmanNode.h"
#include "codec/SortedList.h"

class TessarynInstanceConfig;

// Entropy coder of stream version 0. A run starts with K - 1 (4 bits) and the
// scaled counts of magnitudes 0 to K - 1 (4 bits each); the code covers every
// value from -H to H plus the escapes E+ = H + 1 and E- = -(H + 1), which are
// followed by the low W bits of the magnitude. The quad run adds a zero-run
// prefix behind every zero that is not the last value.
//
// Every field goes through the room check of the stream writer: a run that
// does not fit is dropped whole (0 bytes), never cut, and nothing is written at
// or past out[room].
//
// One per audio source, used only by its encode-and-send thread.
class LegacyHuffmanCoder {
 public:
  static constexpr uint32_t kListCapacity = 512;
  static constexpr uint32_t kNodeCapacity = 724;
  static constexpr uint32_t kCodeTableSize = 724;
  static constexpr uint32_t kMaxEscapeWidth = 32;

  explicit LegacyHuffmanCoder(TessarynInstanceConfig& config) noexcept;

  // Set by every reset section. H of 0 to 179 and of 255 and more (up to 2^24;
  // every run then fails at the list) are taken, with E+ = H + 1, E- = -(H + 1)
  // and the table offset H + 1; other values would overrun the code table or
  // node pool and are rejected (logged at error; the previous limit stays).
  void setTableLimit(int32_t limit) noexcept;
  int32_t tableLimit() const noexcept { return limitH; }
  int32_t positiveEscape() const noexcept { return limitH + 1; }
  int32_t negativeEscape() const noexcept { return -(limitH + 1); }

  // A width above 32 is rejected (logged at error; the previous width stays).
  void setEscapeWidth(uint32_t width) noexcept;
  uint32_t escapeWidth() const noexcept { return escapeBits; }

  // One run of the joint, left or difference channel; returns its byte count,
  // or 0 when the code cannot be built or the run does not fit `room`.
  uint32_t writeHuffmanBlock(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room) noexcept;
  // One run of the quad channel, with zero-run prefixes.
  uint32_t writeHuffmanRunBlock(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room) noexcept;

  // Histogram, scaling, tree and code table, then the header at out. False
  // when the tree cannot be built (nothing written).
  bool buildHuffmanCode(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room) noexcept;
  bool buildHuffmanTree(uint32_t k) noexcept;
  void assignHuffmanCodes(int32_t node, uint64_t code, uint32_t length) noexcept;

  // The code of a symbol from E- to E+ after a successful build.
  const CodeTableEntry& codeOf(int32_t symbol) const noexcept { return codeTable[symbol + limitH + 1]; }
  uint32_t scaledCount(uint32_t magnitude) const noexcept { return static_cast<uint32_t>(counts[magnitude]); }
  uint32_t histogramCounts() const noexcept { return countsSent; }  // K
  uint32_t leafCount() const noexcept { return leaves; }
  const HuffmanNode& node(uint32_t i) const noexcept { return nodes[i]; }
  uint32_t leafWeight(uint32_t i) const noexcept { return leafWeights[i]; }

 private:
  uint32_t writeRun(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room, bool withPrefixes) noexcept;
  // Writes one field when it fits; once one does not, only counts the bits.
  void put(uint8_t* out, uint64_t value, uint32_t bits, uint32_t room) noexcept;
  void putValue(int32_t value, uint8_t* out, uint32_t room) noexcept;
  bool appendLeaf(int32_t symbol, uint32_t weight) noexcept;

  TessarynInstanceConfig& config;
  int32_t limitH = 0;
  uint32_t escapeBits = 0;
  uint64_t counts[16] = {};
  uint32_t countsSent = 1;
  CodeTableEntry codeTable[kCodeTableSize];
  HuffmanNode nodes[kNodeCapacity];
  uint32_t leafWeights[kNodeCapacity] = {};
  uint32_t nodeCount = 0;
  uint32_t leaves = 0;
  int32_t root = HuffmanNode::kNone;
  SortedList<kListCapacity> list;
  BitWriter writer;
  bool overflowed = false;
  uint64_t bitsNotWritten = 0;
};
