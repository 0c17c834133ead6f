#include "e2e/support/E2ePackets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/Cauchy256.h"
#include "net/TRPParser.h"

namespace E2e {

bool isRedundancy(const std::vector<uint8_t>& bytes) { return bytes.size() >= 2 && (bytes[1] & 0x80u) != 0; }

StreamPacket parseStream(const std::vector<uint8_t>& bytes) {
  const ParsedPacket parsed = parseTrp(bytes);
  StreamPacket p;
  p.version = static_cast<int>(parsed.version);
  p.reset = parsed.reset;
  p.differenceCoded = parsed.difference;
  p.quadSilent = parsed.thirdAbsent;
  p.soundcard = parsed.soundCard;
  p.stamp = parsed.stamp;
  p.stampSecond = parsed.stampSecond;
  p.stampOffset = parsed.stampOffset;
  p.position = parsed.position;
  p.sampleCount = parsed.sampleCount;
  p.headerBytes = parsed.headerBytes;
  return p;
}

RedundancyPacket parseRedundancy(const std::vector<uint8_t>& bytes) {
  const ParsedPacket parsed = parseTrp(bytes);
  RedundancyPacket p;
  p.version = static_cast<int>(parsed.version);
  p.groupStart = parsed.position;
  p.sampleCount = parsed.sampleCount;
  p.index = parsed.index;
  p.count = parsed.packetCount;
  p.m = parsed.redundancyCount;
  p.padding = parsed.padding;
  p.block.assign(bytes.begin() + 11, bytes.end());
  return p;
}

std::vector<uint8_t> paddedBlock(const std::vector<uint8_t>& packet, size_t blockBytes) {
  std::vector<uint8_t> block(packet);
  block.resize(blockBytes, 0);
  const size_t pad = blockBytes - packet.size();
  const uint8_t e = pad == 0 ? 0 : (pad < 256 ? 1 : 2);
  block[1] = static_cast<uint8_t>((block[1] & ~0x0Cu) | (e << 2));
  if (e == 2) block[blockBytes - 2] = static_cast<uint8_t>(pad >> 8);
  if (e >= 1) block[blockBytes - 1] = static_cast<uint8_t>(pad);
  return block;
}

std::vector<uint8_t> unpad(std::vector<uint8_t> block) {
  const uint8_t e = (block[1] >> 2) & 3u;
  size_t pad = 0;
  if (e == 1) pad = block.back();
  if (e == 2) pad = (static_cast<size_t>(block[block.size() - 2]) << 8) | block.back();
  block[1] = static_cast<uint8_t>(block[1] & ~0x0Cu);
  // Shrinks only: erase, unlike resize, has no growing path for g++ to warn
  // about (-Wstringop-overflow in the sanitizer build).
  const size_t keep = pad <= block.size() ? block.size() - pad : 0;
  block.erase(block.begin() + static_cast<std::ptrdiff_t>(keep), block.end());
  return block;
}

namespace {

// The first two of the m recovery blocks (the rows depend on m).
std::vector<uint8_t> encodeRecovery(int k, int m, const std::vector<std::vector<uint8_t>>& data, size_t blockBytes) {
  std::vector<const uint8_t*> pointers;
  for (const auto& d : data) pointers.push_back(d.data());
  std::vector<uint8_t> recovery(static_cast<size_t>(m) * blockBytes);
  EXPECT_EQ(cauchy_256_encode(k, m, pointers.data(), recovery.data(), static_cast<int>(blockBytes)), 0);
  recovery.resize(2 * blockBytes);
  return recovery;
}

}  // namespace

// Rebuilds data blocks a and b of a k-block group from the other blocks and
// the first two of its m recovery blocks. The code is linear over GF(2) on sub-block rows
// (eighths of a block): the known blocks' share is removed by coding them with
// a and b zeroed, the 16 x 16 bit matrix from the two lost blocks' 16 rows to
// the 16 recovery rows is read off with unit rows, and the system is solved by
// Gaussian elimination, row operations being XORs of whole sub-block rows.
std::vector<std::vector<uint8_t>> rebuildTwo(int k, std::vector<std::vector<uint8_t>> data, int a, int b,
                                             const std::vector<uint8_t>& recovery, size_t blockBytes, int m) {
  const size_t rowBytes = blockBytes / 8;
  std::fill(data[a].begin(), data[a].end(), 0);
  std::fill(data[b].begin(), data[b].end(), 0);
  std::vector<uint8_t> rhs = encodeRecovery(k, m, data, blockBytes);
  for (size_t i = 0; i < rhs.size(); ++i) rhs[i] ^= recovery[i];  // = M x the lost rows
  for (auto& d : data) std::fill(d.begin(), d.end(), 0);
  uint32_t matrix[16] = {};  // matrix[r] bit c: recovery row r takes lost row c
  for (int c = 0; c < 16; ++c) {
    auto& block = data[c < 8 ? a : b];
    block[static_cast<size_t>(c % 8) * rowBytes] = 1;
    const std::vector<uint8_t> out = encodeRecovery(k, m, data, blockBytes);
    block[static_cast<size_t>(c % 8) * rowBytes] = 0;
    for (int r = 0; r < 16; ++r)
      if (out[static_cast<size_t>(r) * rowBytes] != 0) matrix[r] |= 1u << c;
  }
  auto rowOf = [&](int r) { return rhs.data() + static_cast<size_t>(r) * rowBytes; };
  for (int c = 0; c < 16; ++c) {
    int pivot = c;
    while (pivot < 16 && !(matrix[pivot] >> c & 1u)) ++pivot;
    EXPECT_LT(pivot, 16) << "singular";
    if (pivot == 16) return {};
    std::swap(matrix[c], matrix[pivot]);
    std::swap_ranges(rowOf(c), rowOf(c) + rowBytes, rowOf(pivot));
    for (int r = 0; r < 16; ++r) {
      if (r == c || !(matrix[r] >> c & 1u)) continue;
      matrix[r] ^= matrix[c];
      for (size_t i = 0; i < rowBytes; ++i) rowOf(r)[i] ^= rowOf(c)[i];
    }
  }
  std::vector<std::vector<uint8_t>> lost(2, std::vector<uint8_t>(blockBytes));
  for (int c = 0; c < 16; ++c) std::copy(rowOf(c), rowOf(c) + rowBytes, lost[c / 8].data() + (c % 8) * rowBytes);
  return lost;
}

long streamPacketsWithoutGap(const LoopbackReceiver& receiver, size_t from, size_t to, std::string& why) {
  if (to == 0) to = receiver.count();
  bool first = true;
  uint32_t last = 0;
  long seen = 0;
  for (size_t i = from; i < to; ++i) {
    const std::vector<uint8_t> bytes = receiver.bytes(i);
    if (bytes.size() < 11 || isRedundancy(bytes)) continue;
    const StreamPacket p = parseStream(bytes);
    if (!first && p.position != last + 2040u) {
      why = "gap before datagram " + std::to_string(i);
      return -1;
    }
    first = false;
    last = p.position;
    ++seen;
  }
  return seen;
}

std::optional<uint32_t> lastStreamPosition(const LoopbackReceiver& receiver) {
  for (size_t i = receiver.count(); i-- > 0;) {
    const std::vector<uint8_t> bytes = receiver.bytes(i);
    if (bytes.size() >= 11 && !isRedundancy(bytes)) return parseStream(bytes).position;
  }
  return std::nullopt;
}

bool streamRunsPast(const LoopbackReceiver& on, const LoopbackReceiver& stopped, uint32_t packets) {
  const std::optional<uint32_t> ahead = lastStreamPosition(on);
  const std::optional<uint32_t> behind = lastStreamPosition(stopped);
  if (!ahead || !behind) return ahead.has_value();
  // Positions count on modulo 2^32 samples.
  return static_cast<int64_t>(static_cast<int32_t>(*ahead - *behind)) >= static_cast<int64_t>(packets) * 2040;
}

}  // namespace E2e
