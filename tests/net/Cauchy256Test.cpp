/*
 * Checks the Cauchy erasure encoder in three ways. It is compared against a reference vector file
 * holding SHA-256 digests of recovery rows plus one full hex case. It is compared against a direct
 * bit-matrix computation for long blocks and a caller-owned workspace. It must also reject block
 * sizes that are not multiples of eight. Data blocks come from the xorshift generator, so the
 * vector file only needs to carry seeds.
 */
#include "net/Cauchy256.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include "support/Sha256Hex.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/CauchyTestSupport.h"

namespace {


// One line of the vector file: data block count, recovery block count, block size, generator seed,
// expected return code, and SHA-256 hex of the recovery area.
struct VectorCase {
  int k, m, blockBytes;
  uint64_t seed;
  int rc;
  std::string sha;
};

std::vector<VectorCase> readVectors(std::string& smallCaseHex) {
  std::ifstream in(TESSARYN_TEST_DATA_DIR "/fec/cauchy256-vectors.txt");
  std::vector<VectorCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Comment lines are skipped, except one whose text after '#' and spaces is exactly 96
    // characters with no '='. Those are the 48 recovery bytes of k=3, m=3, L=16 in hex.
    if (line[0] == '#') {
      // The full small case: the line after "k=3 m=3 L=16 seed=1" holds its hex.
      const auto p = line.find_first_not_of("# ");
      if (p != std::string::npos && line.size() - p == 96 && line.find('=') == std::string::npos) {
        smallCaseHex = line.substr(p);
      }
      continue;
    }
    std::istringstream fields(line);
    VectorCase c;
    // Fields are whitespace-separated in this order; sha is read on every line but compared only
    // when rc is 0.
    fields >> c.k >> c.m >> c.blockBytes >> c.seed >> c.rc >> c.sha;
    cases.push_back(c);
  }
  return cases;
}

TEST(Cauchy256, ReproducesEveryReferenceVector) {
  std::string smallCaseHex;
  const auto cases = readVectors(smallCaseHex);
  // An absent or short file would otherwise pass with zero cases, so the count is fixed at 30.
  ASSERT_EQ(cases.size(), 30u);
  ASSERT_EQ(cauchy_256_init(), 0);
  for (const VectorCase& c : cases) {
    SCOPED_TRACE("k=" + std::to_string(c.k) + " m=" + std::to_string(c.m) + " L=" + std::to_string(c.blockBytes));
    const auto data = xorshiftBlocks(c.seed, c.k, c.blockBytes);
    std::vector<const uint8_t*> pointers;
    for (const auto& block : data) pointers.push_back(block.data());
    // The recovery area holds m rows of blockBytes each, back to back; the digest covers all of
    // them.
    std::vector<uint8_t> recovery(static_cast<size_t>(c.m) * c.blockBytes);
    const int rc = cauchy_256_encode(c.k, c.m, pointers.data(), recovery.data(), c.blockBytes);
    EXPECT_EQ(rc, c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(sha256Hex(recovery), c.sha);
    }
  }
  ASSERT_EQ(smallCaseHex.size(), 96u);
  const auto data = xorshiftBlocks(1, 3, 16);
  const uint8_t* pointers[3] = {data[0].data(), data[1].data(), data[2].data()};
  std::vector<uint8_t> recovery(48);
  // 3 blocks of 16 bytes from seed 1 give 3 recovery rows, 48 bytes in all, compared as lowercase
  // hex.
  ASSERT_EQ(cauchy_256_encode(3, 3, pointers, recovery.data(), 16), 0);
  EXPECT_EQ(toHex(recovery), smallCaseHex);
}

// Blocks larger than one workspace strip (sub-blocks over 512 bytes) give the
// same rows as the bit-matrix definition computed directly.
TEST(Cauchy256, LongBlocksAndOwnWorkspaceMatchTheDefinition) {
  auto workspace = std::make_unique<FecWorkspace>();
  // 8200 / 8 = 1025-byte sub-blocks, each more than one 512-byte strip; the other shapes are
  // square, and 40 rows over 3 blocks.
  for (const auto& [k, m, blockBytes] : {std::tuple{5, 4, 8200}, std::tuple{9, 9, 72}, std::tuple{3, 40, 1400}}) {
    const auto data = xorshiftBlocks(77, k, blockBytes);
    std::vector<const uint8_t*> pointers;
    for (const auto& block : data) pointers.push_back(block.data());
    std::vector<uint8_t> recovery(static_cast<size_t>(m) * blockBytes);
    ASSERT_EQ(cauchy_256_encode(k, m, pointers.data(), recovery.data(), blockBytes, *workspace), 0);
    EXPECT_EQ(recovery, referenceEncode(k, m, data, blockBytes));
  }
}

TEST(Cauchy256, RejectsBlockSizesThatAreNotMultiplesOfEight) {
  const auto data = xorshiftBlocks(5, 4, 12);
  const uint8_t* pointers[4] = {data[0].data(), data[1].data(), data[2].data(), data[3].data()};
  std::vector<uint8_t> recovery(3 * 12);
  // 12 is not a multiple of 8, so three rows are refused with -1. A single row is only the XOR of
  // the data blocks, needs no sub-block split, and succeeds.
  EXPECT_EQ(cauchy_256_encode(4, 3, pointers, recovery.data(), 12), -1);
  EXPECT_EQ(cauchy_256_encode(4, 1, pointers, recovery.data(), 12), 0);  // XOR row only
}

}  // namespace
