/*
 * Builds a fresh Huffman code for every run of signed level indices and writes the run into a
 * bounded buffer. writeRun clears the overflow state and calls buildHuffmanCode, which counts
 * magnitudes 0 to 15, scales the counts to 4 bits, picks K, builds the tree and writes the header.
 * It then sends each value through putValue and put. buildHuffmanTree appends leaves to the sorted
 * list, merges them with mergeHuffmanList, and assignHuffmanCodes fills the code table at symbol +
 * H + 1. The limit H and width W are set through the setters and are read by every later run.
 */
#include "codec/LegacyHuffmanCoder.h"

#include <algorithm>

#include "settings/TessarynInstanceConfig.h"

namespace {

// 0u minus the unsigned value gives the magnitude without signed overflow, so INT32_MIN yields
// 2147483648.
uint32_t magnitudeOf(int32_t value) noexcept {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// Largest H whose 4H + 5 nodes fit the pool; from 255 on every build fails at
// the list before the pool or the table is reached.
constexpr int32_t kLargestBuildableLimit = 179;
// 2H + 3 leaves exceed the 512-entry list from H = 255 on (513 leaves). A full tree needs 4H + 5
// nodes, which is 721 at H = 179 and 725 at H = 180.
constexpr int32_t kSmallestListFailingLimit = 255;
// The cap keeps H + 1 and -(H + 1) well inside the int32 range.
constexpr int32_t kLargestAcceptedLimit = 1 << 24;

}  // namespace

LegacyHuffmanCoder::LegacyHuffmanCoder(TessarynInstanceConfig& config) noexcept : config(config) {}

// For example, 200 is rejected: it needs 805 nodes, which is over the pool of 724, yet it is below
// 255.
void LegacyHuffmanCoder::setTableLimit(int32_t limit) noexcept {
  const bool buildable = limit >= 0 && limit <= kLargestBuildableLimit;
  const bool failsAtList = limit >= kSmallestListFailingLimit && limit <= kLargestAcceptedLimit;
  if (!buildable && !failsAtList) {
    config.logger.log(TessaLogger::kError, "Legacy table limit {} rejected, keeping {}", limit, limitH);
    return;
  }
  limitH = limit;
}

// A width of 32 is accepted; putValue then sends the whole 32-bit magnitude.
void LegacyHuffmanCoder::setEscapeWidth(uint32_t width) noexcept {
  if (width > kMaxEscapeWidth) {
    config.logger.log(TessaLogger::kError, "Escape width {} rejected, keeping {}", width, escapeBits);
    return;
  }
  escapeBits = width;
}

bool LegacyHuffmanCoder::appendLeaf(int32_t symbol, uint32_t weight) noexcept {
  if (list.size() >= kListCapacity || nodeCount >= kNodeCapacity) return false;
  const int32_t index = static_cast<int32_t>(nodeCount++);
  nodes[index] = HuffmanNode{HuffmanNode::kNone, HuffmanNode::kNone, symbol, 0, 0, false};
  leafWeights[index] = weight;
  ++leaves;
  return list.insert(weight, index);
}

bool LegacyHuffmanCoder::buildHuffmanTree(uint32_t k) noexcept {
  // Step 1.
  list.clear();
  nodeCount = 0;
  leaves = 0;
  root = HuffmanNode::kNone;

  // Step 2a to 2c: the weight-1 leaves, then leaf 0; a full list fails silently.
  for (int32_t v = static_cast<int32_t>(k); v <= limitH; ++v) {
    if (!appendLeaf(v, 1) || !appendLeaf(-v, 1)) return false;
  }
  if (!appendLeaf(limitH + 1, 1) || !appendLeaf(-(limitH + 1), 1)) return false;
  // Zero gets weight 2000 per count against 1000 for other magnitudes. The max with 1 keeps an
  // unseen symbol at weight 1.
  if (!appendLeaf(0, std::max<uint32_t>(1, 2000 * static_cast<uint32_t>(counts[0])))) return false;
  // Step 2d: the counted magnitudes, + before -.
  for (uint32_t i = 1; i < k; ++i) {
    const uint32_t weight = std::max<uint32_t>(1, 1000 * static_cast<uint32_t>(counts[i]));
    if (!appendLeaf(static_cast<int32_t>(i), weight) || !appendLeaf(-static_cast<int32_t>(i), weight)) {
      config.logger.log(TessaLogger::kError, "SortedList exceeded capacity");
      return false;
    }
  }

  // Step 3: merge. 2H + 3 leaves need 2H + 2 inner nodes; the limits of
  // setTableLimit keep them inside the pool.
  if (nodeCount + list.size() - 1 > kNodeCapacity) return false;
  // Always at least 3 leaves, so the root is an inner node and every code is at least 1 bit long.
  mergeHuffmanList(list, nodes, nodeCount);

  // Step 4.
  root = list.takeFirst().node;
  // Clearing drops entries past 2H + 2 that a build with a larger H left behind.
  for (auto& entry : codeTable) entry = CodeTableEntry{};
  assignHuffmanCodes(root, 0, 0);
  return true;
}

void LegacyHuffmanCoder::assignHuffmanCodes(int32_t index, uint64_t code, uint32_t length) noexcept {
  HuffmanNode& node = nodes[index];
  if (!node.isLeaf()) {
    // The left child appends a 0 bit and the right child a 1 bit, most significant bit first.
    assignHuffmanCodes(node.left, 2 * code, length + 1);
    assignHuffmanCodes(node.right, 2 * code + 1, length + 1);
    return;
  }
  node.code = code;
  node.length = length;
  node.assigned = true;
  codeTable[node.symbol + limitH + 1] = CodeTableEntry{code, length};
}

bool LegacyHuffmanCoder::buildHuffmanCode(const int32_t* values, uint32_t count, uint8_t* out,
                                          uint32_t room) noexcept {
  // Step 1: magnitudes 0 to 15.
  std::fill(std::begin(counts), std::end(counts), uint64_t{0});
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t m = magnitudeOf(values[i]);
    // Magnitudes of 16 and more are not counted; they still get codes, as weight-1 leaves or
    // escapes.
    if (m < 16) ++counts[m];
  }
  // Steps 2 and 3: scaling to 4 bits when any count exceeds 15.
  const uint64_t maxCount = *std::max_element(std::begin(counts), std::end(counts));
  if (maxCount > 15) {
    // Example: with a maximum of 100, s = 153 and 100 * 154 / 1024 = 15, so f = 154. A count of 3
    // then scales to 0.
    const uint64_t s = 15360 / maxCount;
    const uint64_t f = (maxCount * (s + 1)) / 1024 <= 15 ? s + 1 : s;
    for (auto& c : counts) c = (c * f) / 1024;
  }
  // Step 4: K.
  const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(int64_t{limitH} + 1, 16));
  uint32_t k = 1;
  for (uint32_t i = 1; i < n; ++i) {
    if (counts[i] != 0) k = i + 1;
  }
  countsSent = k;

  // Step 5.
  if (!buildHuffmanTree(k)) return false;

  // Step 6: the header, checked as a whole; when it does not fit the run only
  // counts from here on.
  writer.reset();
  const uint32_t headerBits = 4 + 4 * k;
  if (!writer.fits(headerBits, room)) {
    overflowed = true;
    bitsNotWritten += headerBits;
    // The run still goes on, only counting bits, so the log can report the size it would have had.
    return true;
  }
  writer.write(out, k - 1, 4);
  for (uint32_t i = 0; i < k; ++i) writer.write(out, counts[i], 4);
  return true;
}

void LegacyHuffmanCoder::put(uint8_t* out, uint64_t value, uint32_t bits, uint32_t room) noexcept {
  // Once a field has failed, every later field is only counted, even a smaller one that would fit.
  // A run is therefore never written in part.
  if (!overflowed && writer.fits(bits, room)) {
    writer.write(out, value, bits);
    return;
  }
  overflowed = true;
  bitsNotWritten += bits;
}

void LegacyHuffmanCoder::putValue(int32_t value, uint8_t* out, uint32_t room) noexcept {
  const int32_t escapePlus = limitH + 1;
  // Example: with H = 3 and W = 3, the value -9 sends the E- code and then 9 & 7 = 1.
  if (value > -escapePlus && value < escapePlus) {
    const CodeTableEntry& entry = codeOf(value);
    put(out, entry.code, entry.length, room);
    return;
  }
  const CodeTableEntry& escape = codeOf(value > 0 ? escapePlus : -escapePlus);
  const uint64_t mask = escapeBits >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << escapeBits) - 1;
  put(out, escape.code, escape.length, room);
  put(out, magnitudeOf(value) & mask, escapeBits, room);
}

uint32_t LegacyHuffmanCoder::writeRun(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room,
                                      bool withPrefixes) noexcept {
  overflowed = false;
  bitsNotWritten = 0;
  if (!buildHuffmanCode(values, count, out, room)) {
    if (withPrefixes) {
      config.logger.log(TessaLogger::kError, "Failed to write histogram, discarding data block");
    } else {
      config.logger.log(TessaLogger::kError, "Failed to write histogram, discarding data blok");
    }
    return 0;
  }
  uint32_t i = 0;
  while (i < count) {
    const int32_t value = values[i];
    putValue(value, out, room);
    ++i;
    // Example: six zeros. The first is coded and r = 5, so k = 3 and the prefix 1110 is sent. The
    // loop then skips 2^(k-1) = 4 zeros. The sixth zero is coded and gets no prefix because it is
    // last.
    if (withPrefixes && value == 0 && i < count) {
      uint32_t r = 0;
      while (i + r < count && values[i + r] == 0) ++r;
      if (r == 0) {
        put(out, 0, 1, room);
      } else {
        uint32_t k = 0;
        while ((r >> k) != 0) ++k;  // binary digits of r
        put(out, ((uint64_t{1} << k) - 1) << 1, k + 1, room);
        i += 1u << (k - 1);
      }
    }
  }
  if (overflowed) {
    // The logged size adds the written and the counted bits and rounds up to whole bytes.
    const uint64_t bytes = (writer.bitsWritten() + bitsNotWritten + 7) / 8;
    config.logger.log(TessaLogger::kError, "Huff resulted in too many bytes, {} / {}", bytes, room);
    return 0;
  }
  return writer.byteCount();
}

uint32_t LegacyHuffmanCoder::writeHuffmanBlock(const int32_t* values, uint32_t count, uint8_t* out,
                                               uint32_t room) noexcept {
  return writeRun(values, count, out, room, false);
}

uint32_t LegacyHuffmanCoder::writeHuffmanRunBlock(const int32_t* values, uint32_t count, uint8_t* out,
                                                  uint32_t room) noexcept {
  return writeRun(values, count, out, room, true);
}
