#pragma once

// Helpers of the redundancy tests: the reference vectors' data generator and a
// plain restatement of the bit-matrix product.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "net/Cauchy256.h"

// k blocks of blockBytes bytes filled, block 0 first, from a xorshift64*
// generator started at seed; each output gives 8 bytes, least significant first.
inline std::vector<std::vector<uint8_t>> xorshiftBlocks(uint64_t seed, int k, int blockBytes) {
  std::vector<std::vector<uint8_t>> blocks(static_cast<size_t>(k), std::vector<uint8_t>(static_cast<size_t>(blockBytes)));
  uint64_t s = seed;
  uint64_t out = 0;
  int left = 0;
  for (auto& block : blocks) {
    for (auto& byte : block) {
      if (left == 0) {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        out = s * 2685821657736338717ULL;
        left = 8;
      }
      byte = static_cast<uint8_t>(out);
      out >>= 8;
      --left;
    }
  }
  return blocks;
}

inline std::string toHex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

inline uint8_t gfTimes2(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x87 : 0)); }

// Recovery rows computed sub-block by sub-block from the definition. The
// coefficients are read back from the encoder with one-byte sub-blocks: data
// block x carrying 2^j in sub-block j yields c[y][x] in row y's sub-block 0.
inline std::vector<uint8_t> referenceEncode(int k, int m, const std::vector<std::vector<uint8_t>>& data, int blockBytes) {
  std::vector<std::vector<uint8_t>> coefficients(static_cast<size_t>(m), std::vector<uint8_t>(static_cast<size_t>(k)));
  for (int x = 0; x < k; ++x) {
    std::vector<std::vector<uint8_t>> probe(static_cast<size_t>(k), std::vector<uint8_t>(8));
    for (int j = 0; j < 8; ++j) probe[x][j] = static_cast<uint8_t>(1u << j);
    std::vector<const uint8_t*> pointers;
    for (const auto& block : probe) pointers.push_back(block.data());
    std::vector<uint8_t> rows(static_cast<size_t>(m) * 8);
    cauchy_256_encode(k, m, pointers.data(), rows.data(), 8);
    for (int y = 1; y < m; ++y) coefficients[y][x] = rows[y * 8];
  }
  const size_t sub = static_cast<size_t>(blockBytes) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(m) * blockBytes, 0);
  for (int x = 0; x < k; ++x) {
    for (int i = 0; i < blockBytes; ++i) out[i] ^= data[x][i];
  }
  for (int y = 1; y < m; ++y) {
    for (int x = 0; x < k; ++x) {
      uint8_t e = coefficients[y][x];
      for (int b = 0; b < 8; ++b) {
        for (int j = 0; j < 8; ++j) {
          if (!(e & (1u << j))) continue;
          for (size_t i = 0; i < sub; ++i) out[y * blockBytes + b * sub + i] ^= data[x][j * sub + i];
        }
        e = gfTimes2(e);
      }
    }
  }
  return out;
}

// The test's own padding of a group's stream packets to blocks of L bytes:
// e (bytes of pad amount) into bits 3-2 of byte 1, the amount big-endian in the
// block's last e bytes.
inline std::vector<std::vector<uint8_t>> padGroup(const std::vector<std::vector<uint8_t>>& packets) {
  size_t longest = 0;
  for (const auto& p : packets) longest = std::max(longest, p.size());
  const size_t blockBytes = std::min<size_t>((longest + 7) / 8 * 8, 4096);
  std::vector<std::vector<uint8_t>> blocks;
  for (const auto& p : packets) {
    std::vector<uint8_t> block(p);
    block.resize(blockBytes, 0);
    const size_t pad = blockBytes - p.size();
    const unsigned e = pad == 0 ? 0 : (pad < 256 ? 1 : 2);
    block[1] = static_cast<uint8_t>((block[1] & ~0x0C) | (e << 2));
    if (e == 2) block[blockBytes - 2] = static_cast<uint8_t>(pad >> 8);
    if (e >= 1) block[blockBytes - 1] = static_cast<uint8_t>(pad);
    blocks.push_back(block);
  }
  return blocks;
}

// Our encoder's m recovery blocks over the test's padded copies.
inline std::vector<std::vector<uint8_t>> expectedRecovery(const std::vector<std::vector<uint8_t>>& packets, int m) {
  const auto blocks = padGroup(packets);
  const size_t blockBytes = blocks.front().size();
  std::vector<const uint8_t*> pointers;
  for (const auto& b : blocks) pointers.push_back(b.data());
  std::vector<uint8_t> area(blockBytes * static_cast<size_t>(m));
  if (cauchy_256_encode(static_cast<int>(blocks.size()), m, pointers.data(), area.data(), static_cast<int>(blockBytes)) != 0) {
    return {};
  }
  std::vector<std::vector<uint8_t>> rows;
  for (int j = 0; j < m; ++j) rows.emplace_back(area.begin() + j * blockBytes, area.begin() + (j + 1) * blockBytes);
  return rows;
}
