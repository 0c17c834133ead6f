/*
 * Checks construction of Quantizer<T, 1> in both precisions. It covers the headers and scalars,
 * spot level bits known from outside, the shape of each level curve, and one SHA-256 digest over
 * all levels. It also checks that float levels are double levels narrowed once. Placement over
 * dirty memory, makeSharedQuantizer and a member inside QuantizerHolder must all give the same
 * fields on 64-byte boundaries. Most tests read sharedTestQuantizer, which is built once per
 * precision.
 */
#include "codec/tables/Quantizer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "codec/tables/QuantizerTestSupport.h"

namespace {

using namespace quantizer_test;

// Levels whose bits are known from outside this code base: for every table the first
// geometric level, the middle one and the last one, in both precisions.
struct LevelBits {
  // table and index select a level. The other two fields hold its expected IEEE-754 bits in each
  // precision.
  uint32_t table;
  uint32_t index;
  uint64_t doubleBits;
  uint32_t floatBits;
};

// Three levels per table: L + 1, the first after the linear run (4 for table 0, where L = 3), then
// N/2 and N - 1.
constexpr LevelBits kLevelBits[] = {
    {0, 4, 0x40110A3D70A3D70Aull, 0x408851ECu},
    {0, 16, 0x4071E54F7404F9CAull, 0x438F2A7Cu},
    {0, 31, 0x40EAE82FCC2934D5ull, 0x4757417Eu},
    {1, 7, 0x401C333333333334ull, 0x40E1999Au},
    {1, 32, 0x4078D50D50BFBBE6ull, 0x43C6A86Bu},
    {1, 63, 0x40ECC5CBA913111Cull, 0x47662E5Du},
    {2, 14, 0x402C03D70A3D70A3ull, 0x41601EB8u},
    {2, 64, 0x408248BD8E0B544Full, 0x441245ECu},
    {2, 127, 0x40EF7DA2A920B3F0ull, 0x477BED15u},
    {3, 30, 0x403E01FBE76C8B44ull, 0x41F00FDFu},
    {3, 128, 0x408AAA77CD24D027ull, 0x445553BEu},
    {3, 255, 0x40EFE802EDBF903Dull, 0x477F4017u},
    {4, 66, 0x405080E560418938ull, 0x4284072Bu},
    {4, 256, 0x4093886EB040A239ull, 0x449C4376u},
    {4, 511, 0x40EF9DA4D5666859ull, 0x477CED27u},
    {5, 145, 0x40622029F16B11C7ull, 0x43110150u},
    {5, 512, 0x409D18EC0933B09Aull, 0x44E8C760u},
    {5, 1023, 0x40EFCB73FAD86208ull, 0x477E5BA0u},
    {6, 326, 0x4074600AC083126Full, 0x43A30056u},
    {6, 1024, 0x40A5DD755A3AA11Aull, 0x452EEBABu},
    {6, 2047, 0x40EFECE0360ABD87ull, 0x477F6702u},
    {7, 749, 0x4087680089E34331ull, 0x443B4004u},
    {7, 2048, 0x40B099F7BA50BF0Eull, 0x4584CFBEu},
    {7, 4095, 0x40EFFEA3AB149878ull, 0x477FF51Du},
};

// Double levels where faulty builds first show: a power function (table 0 [5]; table 7 [750])
// and products rounded through the 80-bit format (table 3 [140], table 6 [1164], table 7 [2103]).
constexpr LevelBits kDoubleTrapBits[] = {
    {0, 5, 0x401832617C1BDA50ull, 0},
    {7, 750, 0x40877003D11062B9ull, 0},
    {3, 140, 0x409416B37A7E0DEDull, 0},
    {6, 1164, 0x40B0D3AF5751FF4Dull, 0},
    {7, 2103, 0x40B1DE1AD10D78DFull, 0},
};

template <typename T>
class QuantizerConstruction : public ::testing::Test {};
TYPED_TEST_SUITE(QuantizerConstruction, Precisions);

TYPED_TEST(QuantizerConstruction, HeadersScalarsAndKnownLevelBits) {
  using T = TypeParam;
  const Quantizer<T, 1>& q = sharedTestQuantizer<T>();

  // The shared quantizer is built with a nullptr config. Its scalars are compared as raw bits, so
  // a last-bit difference fails.
  EXPECT_EQ(q.config, nullptr);
  if constexpr (std::is_same_v<T, double>) {
    EXPECT_EQ(bits(q.minScale), 0x40F86A0000000000ull);
    EXPECT_EQ(bits(q.minStep), 0x3F00000000000000ull);
  } else {
    EXPECT_EQ(bits(q.minScale), 0x47C35000u);
    EXPECT_EQ(bits(q.minStep), 0x38000000u);
  }

  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    SCOPED_TRACE("table " + std::to_string(k));
    const QuantizerLevelTable<T>& table = q.tables[k];
    EXPECT_EQ(table.levelCount, kHeaders[k].levelCount);
    EXPECT_EQ(table.levelCountLog2, kHeaders[k].levelCountLog2);
    EXPECT_EQ(table.linearCount, kHeaders[k].linearCount);
    // Compared as bits because -0.0 == 0.0 would pass a value comparison.
    EXPECT_EQ(bits(table.levels[0]), BitsOf<T>{0}) << "levels[0] must be +0.0";
    // Inclusive bound: levels[0] through levels[L] must each equal their index.
    for (uint32_t i = 0; i <= kHeaders[k].linearCount; ++i) {
      EXPECT_EQ(table.levels[i], static_cast<T>(i)) << "index " << i;
    }
  }

  // Only floatBits or doubleBits is read, chosen by T at compile time.
  for (const LevelBits& check : kLevelBits) {
    const T level = q.tables[check.table].levels[check.index];
    if constexpr (std::is_same_v<T, double>) {
      EXPECT_EQ(bits(level), check.doubleBits) << "table " << check.table << " index " << check.index;
    } else {
      EXPECT_EQ(bits(level), check.floatBits) << "table " << check.table << " index " << check.index;
    }
  }
  // The trap entries carry only double bits (floatBits is 0 and unread), so this loop runs for
  // double alone.
  if constexpr (std::is_same_v<T, double>) {
    for (const LevelBits& check : kDoubleTrapBits) {
      EXPECT_EQ(bits(q.tables[check.table].levels[check.index]), check.doubleBits)
          << "table " << check.table << " index " << check.index;
    }
  }
}

// The last level must lie below 65536, and the first geometric step (L to L + 1) must be at least
// 1. From L + 2 on, each step must be no smaller than the one before it.
TYPED_TEST(QuantizerConstruction, LevelsRiseWithGrowingStepsBelow65536) {
  using T = TypeParam;
  const Quantizer<T, 1>& q = sharedTestQuantizer<T>();
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    const QuantizerLevelTable<T>& table = q.tables[k];
    const uint32_t n = table.levelCount;
    const uint32_t l = table.linearCount;
    EXPECT_LT(table.levels[n - 1], T(65536)) << "table " << k;
    EXPECT_GE(table.levels[l + 1] - table.levels[l], T(1)) << "table " << k;
    for (uint32_t i = l + 2; i < n; ++i) {
      ASSERT_GE(table.levels[i] - table.levels[i - 1], table.levels[i - 1] - table.levels[i - 2])
          << "table " << k << " index " << i;
    }
  }
}

// The digest covers levels[0 ... N-1] of tables 0 ... 7 in order, as little-endian IEEE-754
// bytes (the in-memory bytes on x86-64); it was computed outside any C++ build.
template <typename T>
std::string levelDigest(const Quantizer<T, 1>& q) {
  // Concatenates the raw bytes of levels[0 ... N-1] of every table. 32 + 64 + ... + 4096 = 8160
  // levels, so 65280 bytes for double and 32640 for float.
  std::vector<uint8_t> bytes;
  for (const QuantizerLevelTable<T>& table : q.tables) {
    const auto* first = reinterpret_cast<const uint8_t*>(table.levels);
    bytes.insert(bytes.end(), first, first + table.levelCount * sizeof(T));
  }
  EXPECT_EQ(bytes.size(), 8160 * sizeof(T));
  return sha256Hex(bytes);
}

TEST(QuantizerConstruction, AllLevelsMatchIndependentDigest) {
  EXPECT_EQ(levelDigest(sharedTestQuantizer<double>()),
            "8ce4320cb3c15c1e8dd887c0ba64fafe93ee54d3dcadc26e611fe0d444efca23");
  EXPECT_EQ(levelDigest(sharedTestQuantizer<float>()),
            "6c561c43e48a69639bc1f35b0413cb78e08483e120a7ca0bcf7bbe976c947513");
}

// Bit equality with a single static_cast of the double level leaves no room for float levels
// computed by a path that rounds differently.
TEST(QuantizerConstruction, FloatLevelsAreDoubleLevelsNarrowedOnce) {
  const Quantizer<double, 1>& d = sharedTestQuantizer<double>();
  const Quantizer<float, 1>& f = sharedTestQuantizer<float>();
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    for (uint32_t i = 0; i < d.tables[k].levelCount; ++i) {
      ASSERT_EQ(bits(f.tables[k].levels[i]), bits(static_cast<float>(d.tables[k].levels[i])))
          << "table " << k << " index " << i;
    }
  }
}

// Every field the rule sets: config, scalars, headers and levels[0 ... N-1].
template <typename T>
void expectSameRuleFields(const Quantizer<T, 1>& actual, const Quantizer<T, 1>& expected) {
  // Configs are compared as pointers. memcmp covers only levels[0 ... N-1], so entries from N on
  // may differ, and each table must also start on a 64-byte boundary.
  EXPECT_EQ(actual.config, expected.config);
  EXPECT_EQ(bits(actual.minScale), bits(expected.minScale));
  EXPECT_EQ(bits(actual.minStep), bits(expected.minStep));
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    const QuantizerLevelTable<T>& a = actual.tables[k];
    const QuantizerLevelTable<T>& e = expected.tables[k];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&a) % 64, 0u) << "table " << k;
    EXPECT_EQ(a.levelCount, e.levelCount);
    EXPECT_EQ(a.levelCountLog2, e.levelCountLog2);
    EXPECT_EQ(a.linearCount, e.linearCount);
    EXPECT_EQ(std::memcmp(a.levels, e.levels, e.levelCount * sizeof(T)), 0) << "table " << k;
  }
}

TYPED_TEST(QuantizerConstruction, PlacementOverDirtyStorageGivesTheSameFields) {
  using T = TypeParam;
  // A made-up pointer value, used only in pointer comparisons, so equal configs show it was stored
  // as given.
  auto* config = reinterpret_cast<TessarynInstanceConfig*>(uintptr_t{0x1000});
  const auto reference = std::make_unique<QuantizerHolder<T>>(config);

  // Every offset is a multiple of 64, which keeps the 64-byte alignment from the aligned operator
  // new. The extra 4096 + 64 bytes of room fit the largest offset exactly.
  constexpr size_t kOffsets[] = {0, 64, 192, 4096 + 64};
  constexpr size_t kRoom = sizeof(Quantizer<T, 1>) + 4096 + 64;
  void* storage = ::operator new(kRoom, std::align_val_t{64});
  for (const size_t offset : kOffsets) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    // 0xFF is written before each placement, so a field the constructor failed to set would differ
    // from the reference built elsewhere.
    std::memset(storage, 0xFF, kRoom);
    auto* placed = new (static_cast<uint8_t*>(storage) + offset) Quantizer<T, 1>(config);
    expectSameRuleFields(*placed, reference->quantizer);
    // The object was placement-constructed, so its destructor is called by hand. The storage is
    // freed once, after the loop, with the matching aligned delete.
    placed->~Quantizer<T, 1>();
  }
  ::operator delete(storage, std::align_val_t{64});
}

// Two calls must give distinct objects, each 64-byte aligned with use_count 1, each storing the
// given config. Their fields must match each other and a QuantizerHolder member.
TYPED_TEST(QuantizerConstruction, SharedQuantizerIsAlignedSolelyOwnedAndComplete) {
  using T = TypeParam;
  auto* config = reinterpret_cast<TessarynInstanceConfig*>(uintptr_t{0x2000});
  const std::shared_ptr<Quantizer<T, 1>> first = makeSharedQuantizer<T>(config);
  const std::shared_ptr<Quantizer<T, 1>> second = makeSharedQuantizer<T>(config);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first.get()) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second.get()) % 64, 0u);
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_EQ(first->config, config);
  expectSameRuleFields(*second, *first);

  const auto member = std::make_unique<QuantizerHolder<T>>(config);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&member->quantizer) % 64, 0u);
  expectSameRuleFields(member->quantizer, *first);
}

} // namespace
