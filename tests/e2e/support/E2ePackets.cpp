#include "e2e/support/E2ePackets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/Cauchy256.h"

namespace E2e {

uint32_t Fields::take(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
  return v;
}

bool isRedundancy(const std::vector<uint8_t>& bytes) { return bytes.size() >= 2 && (bytes[1] & 0x80u) != 0; }

StreamPacket parseStream(const std::vector<uint8_t>& bytes) {
  StreamPacket p;
  Fields f{bytes, 8};
  p.version = bytes[0];
  f.take(1);
  p.reset = f.take(1);
  p.differenceCoded = f.take(1);
  p.quadSilent = f.take(1);
  f.take(2);  // protection
  p.soundcard = f.take(1);
  if (p.version != 0) {
    p.stamp = f.take(1);
    if (p.stamp) {
      p.stampSecond = f.take(17);
      p.stampOffset = f.take(20);
    }
  }
  if (p.version == 3 && f.take(1)) f.take(11);
  p.position = f.take(32);
  p.sampleCount = f.take(16);
  p.headerBytes = (f.bit + 7) / 8;
  return p;
}

RedundancyPacket parseRedundancy(const std::vector<uint8_t>& bytes) {
  RedundancyPacket p;
  Fields f{bytes, 8};
  p.version = bytes[0];
  f.take(1);
  p.groupStart = f.take(32);
  p.sampleCount = f.take(16);
  p.index = f.take(8);
  p.count = f.take(8);
  p.m = f.take(8);
  p.padding = f.take(7);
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
  block.resize(pad <= block.size() ? block.size() - pad : 0);
  return block;
}

namespace {

std::vector<uint8_t> encodeRecovery(int k, const std::vector<std::vector<uint8_t>>& data, size_t blockBytes) {
  std::vector<const uint8_t*> pointers;
  for (const auto& d : data) pointers.push_back(d.data());
  std::vector<uint8_t> recovery(2 * blockBytes);
  EXPECT_EQ(cauchy_256_encode(k, 2, pointers.data(), recovery.data(), static_cast<int>(blockBytes)), 0);
  return recovery;
}

}  // namespace

// Rebuilds data blocks a and b of a k-block group from the other blocks and
// the two recovery blocks. The code is linear over GF(2) on sub-block rows
// (eighths of a block): the known blocks' share is removed by coding them with
// a and b zeroed, the 16 x 16 bit matrix from the two lost blocks' 16 rows to
// the 16 recovery rows is read off with unit rows, and the system is solved by
// Gaussian elimination, row operations being XORs of whole sub-block rows.
std::vector<std::vector<uint8_t>> rebuildTwo(int k, std::vector<std::vector<uint8_t>> data, int a, int b,
                                             const std::vector<uint8_t>& recovery, size_t blockBytes) {
  const size_t rowBytes = blockBytes / 8;
  std::fill(data[a].begin(), data[a].end(), 0);
  std::fill(data[b].begin(), data[b].end(), 0);
  std::vector<uint8_t> rhs = encodeRecovery(k, data, blockBytes);
  for (size_t i = 0; i < rhs.size(); ++i) rhs[i] ^= recovery[i];  // = M x the lost rows
  for (auto& d : data) std::fill(d.begin(), d.end(), 0);
  uint32_t matrix[16] = {};  // matrix[r] bit c: recovery row r takes lost row c
  for (int c = 0; c < 16; ++c) {
    auto& block = data[c < 8 ? a : b];
    block[static_cast<size_t>(c % 8) * rowBytes] = 1;
    const std::vector<uint8_t> out = encodeRecovery(k, data, blockBytes);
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

}  // namespace E2e
