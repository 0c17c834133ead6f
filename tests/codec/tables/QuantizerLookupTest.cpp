/*
 * Tests the table lookup functions in both precisions on the shared tables. levelIndexForMagnitude
 * is checked against a brute-force nearest-level oracle for every magnitude from 0 to 65536, and
 * the whole-table index images are checked against fixed SHA-256 digests. Named boundary
 * magnitudes, rounding of signed quotients with saturation of NaN and out-of-range values, and
 * reconstruction with interval widths are checked as well. A copy with NaN-poisoned entries shows
 * that the functions read only levels[L ... N-1].
 */
#include "codec/tables/QuantizerLookup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "codec/tables/QuantizerTestSupport.h"

namespace {

using namespace quantizer_test;

// Top of every sweep. The construction tests require each table's last level to lie below 65536,
// so the high end of the sweep always reaches the clamp to N - 1.
constexpr uint32_t kLargestMagnitude = 65536;

template <typename T>
class QuantizerLookup : public ::testing::Test {};
// Each TYPED_TEST below runs once with double and once with float.
TYPED_TEST_SUITE(QuantizerLookup, Precisions);

// Independent nearest-level search over all N levels: lower_bound, then the nearer neighbour
// with distances in T, the upper one on a tie, N - 1 past the end.
template <typename T>
uint32_t nearestLevelOracle(const QuantizerLevelTable<T>& table, uint32_t a) {
  // The magnitude is converted to T first, so distances are taken in the table's own precision.
  // This is how the float-only tie at table 6, magnitude 50711 arises.
  const T value = static_cast<T>(a);
  const T* begin = table.levels;
  const T* end = table.levels + table.levelCount;
  const T* upper = std::lower_bound(begin, end, value);
  // Above every level the result is the last index. Below the first level (only possible for a
  // negative value) it is 0.
  if (upper == end) return table.levelCount - 1;
  if (upper == begin) return 0;
  const T* lower = upper - 1;
  // A strict greater-than makes equal distances choose the upper level: a value 0.5 from both
  // neighbours gets the upper index.
  return (*upper - value > value - *lower) ? static_cast<uint32_t>(lower - begin)
                                           : static_cast<uint32_t>(upper - begin);
}

// Index of every magnitude 0 ... 65536 in tables 0 ... 7, as uint16 little-endian.
template <typename T>
std::vector<uint8_t> lookupImage(const Quantizer<T, 1>& q) {
  // Two bytes per magnitude per table: 8 × 65537 × 2 = 1,048,592 bytes.
  std::vector<uint8_t> image;
  image.reserve(kQuantizerTableCount * (kLargestMagnitude + 1) * 2);
  for (const QuantizerLevelTable<T>& table : q.tables) {
    for (uint32_t a = 0; a <= kLargestMagnitude; ++a) {
      const uint32_t index = levelIndexForMagnitude(table, a);
      // Low byte first. Indices reach at most 4095, so 16 bits always hold them.
      image.push_back(static_cast<uint8_t>(index & 0xFF));
      image.push_back(static_cast<uint8_t>(index >> 8));
    }
  }
  return image;
}

TYPED_TEST(QuantizerLookup, EveryMagnitudeGetsTheNearestLevel) {
  using T = TypeParam;
  const Quantizer<T, 1>& q = sharedTestQuantizer<T>();
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    for (uint32_t a = 0; a <= kLargestMagnitude; ++a) {
      // ASSERT stops at the first of the 524,296 mismatches it could report, naming the table and
      // magnitude.
      ASSERT_EQ(levelIndexForMagnitude(q.tables[k], a), nearestLevelOracle(q.tables[k], a))
          << "table " << k << " magnitude " << a;
    }
  }
}

// Digests pin both images exactly. The loop then records entry numbers (byte offset / 2) wherever
// the double and float indices differ, and the test expects exactly one such entry.
TEST(QuantizerLookup, ImagesMatchIndependentDigestsAndDifferOnlyAtTheSingleTie) {
  const std::vector<uint8_t> doubleImage = lookupImage(sharedTestQuantizer<double>());
  const std::vector<uint8_t> floatImage = lookupImage(sharedTestQuantizer<float>());
  EXPECT_EQ(sha256Hex(doubleImage), "a00c08d8bddb96af015440c7051faedd1d18e636ebc019273b569d07a76effd7");
  EXPECT_EQ(sha256Hex(floatImage), "f71fc3f88b16914687056bd191f59f7e16320f16579c1af32bf59050e4c3c0ed");

  ASSERT_EQ(doubleImage.size(), floatImage.size());
  std::vector<size_t> differences;
  for (size_t i = 0; i < doubleImage.size(); i += 2) {
    if (doubleImage[i] != floatImage[i] || doubleImage[i + 1] != floatImage[i + 1]) differences.push_back(i / 2);
  }
  // Table 6, magnitude 50711: exactly halfway between two float levels, not between doubles.
  ASSERT_EQ(differences, std::vector<size_t>{6 * (kLargestMagnitude + 1) + 50711});
  // Entry 6 × 65537 + 50711. Double levels place 50711 nearer index 1964, while the float tie
  // takes the upper level, 1965, just as the oracle does.
  EXPECT_EQ(levelIndexForMagnitude(sharedTestQuantizer<double>().tables[6], 50711), 1964u);
  EXPECT_EQ(levelIndexForMagnitude(sharedTestQuantizer<float>().tables[6], 50711), 1965u);
}

struct MagnitudeCase {
  uint32_t table;
  uint32_t magnitude;
  uint32_t index;
};

// In the linear run an index equals its magnitude (table 0 through 3, table 7 through 748), and
// the first geometric level follows (4 and 749). After that several magnitudes share an index:
// table 0 maps 4 and 5 to 4, 6 and 7 to 5. Magnitudes above the last level, up to UINT32_MAX, give
// 31 or 4095.
constexpr MagnitudeCase kMagnitudeCases[] = {
    {0, 0, 0},      {0, 1, 1},       {0, 2, 2},       {0, 3, 3},       {0, 4, 4},
    {0, 5, 4},      {0, 6, 5},       {0, 7, 5},       {0, 8, 6},       {0, 9, 6},
    {0, 100, 13},   {0, 46956, 30},  {0, 46957, 31},  {0, 55105, 31},  {0, 55106, 31},
    {0, 100000, 31}, {2, 13, 13},    {2, 14, 14},     {2, 100, 40},    {7, 748, 748},
    {7, 749, 749},  {7, 750, 750},   {7, 65481, 4094}, {7, 65482, 4095}, {7, 65525, 4095},
    {0, UINT32_MAX, 31}, {7, 2147483647u, 4095},
};

// The first magnitudes that clamp to N - 1 in tables 0 ... 7.
constexpr uint32_t kFirstClampedMagnitude[kQuantizerTableCount] = {55106, 58927, 64494, 65345,
                                                                   64750, 65116, 65384, 65526};

// Checks each table at L and L + 1, where the linear run ends and the first geometric level
// starts. The last two checks pin levels[N-1] strictly between the first clamped magnitude and the
// value just below it.
TYPED_TEST(QuantizerLookup, NamedMagnitudes) {
  using T = TypeParam;
  const Quantizer<T, 1>& q = sharedTestQuantizer<T>();
  for (const MagnitudeCase& c : kMagnitudeCases) {
    EXPECT_EQ(levelIndexForMagnitude(q.tables[c.table], c.magnitude), c.index)
        << "table " << c.table << " magnitude " << c.magnitude;
  }
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    const QuantizerLevelTable<T>& table = q.tables[k];
    const uint32_t l = table.linearCount;
    EXPECT_EQ(levelIndexForMagnitude(table, l), l) << "table " << k;
    EXPECT_EQ(levelIndexForMagnitude(table, l + 1), l + 1) << "table " << k;
    EXPECT_EQ(levelIndexForMagnitude(table, kFirstClampedMagnitude[k]), table.levelCount - 1) << "table " << k;
    // Only bounded, not fixed: the magnitude just below the clamp may map to N - 2 or N - 1
    // depending on where the midpoint falls.
    EXPECT_LT(levelIndexForMagnitude(table, kFirstClampedMagnitude[k] - 1), table.levelCount)
        << "table " << k;
    EXPECT_LT(table.levels[table.levelCount - 1], static_cast<T>(kFirstClampedMagnitude[k])) << "table " << k;
    EXPECT_GT(table.levels[table.levelCount - 1], static_cast<T>(kFirstClampedMagnitude[k] - 1)) << "table " << k;
  }
}

// The functions read only levels[L ... N-1]: entries below L and from N on may hold anything.
TYPED_TEST(QuantizerLookup, EntriesOutsideTheReadRangeAreNeverUsed) {
  using T = TypeParam;
  const Quantizer<T, 1>& q = sharedTestQuantizer<T>();
  const std::vector<uint8_t> expectedImage = lookupImage(q);
  // Starts from a fresh holder, then copies the real tables in, so headers and the levels from L
  // to N - 1 stay genuine.
  auto poisoned = std::make_unique<QuantizerHolder<T>>();
  Quantizer<T, 1>& p = poisoned->quantizer;
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    p.tables[k] = q.tables[k];
    T* levels = p.tables[k].levels;
    // Entries 0 ... L-1 become NaN. Any comparison or subtraction that read one of them would
    // change an index or the output bits.
    std::fill(levels, levels + q.tables[k].linearCount, std::numeric_limits<T>::quiet_NaN());
    // Entries from N up to kQuantizerMaxLevelCount are poisoned too, covering a search or width
    // computation that stepped past the last level.
    std::fill(levels + q.tables[k].levelCount, levels + kQuantizerMaxLevelCount, std::numeric_limits<T>::quiet_NaN());
  }
  // The whole index image must still match the unpoisoned one for all 8 tables.
  EXPECT_EQ(lookupImage(p), expectedImage);
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    const int32_t last = static_cast<int32_t>(q.tables[k].levelCount) - 1;
    // Signed indices from -(N-1) to N-1, compared as raw bits, so a NaN or a flipped sign of zero
    // would show.
    for (int32_t s = -last; s <= last; ++s) {
      ASSERT_EQ(bits(dequantizeLevelIndex(p.tables[k], s)), bits(dequantizeLevelIndex(q.tables[k], s)))
          << "table " << k << " index " << s;
    }
    // Interval widths are checked for every unsigned index 0 ... N-1.
    for (uint32_t m = 0; m <= static_cast<uint32_t>(last); ++m) {
      ASSERT_EQ(bits(levelIntervalWidth(p.tables[k], m)), bits(levelIntervalWidth(q.tables[k], m)))
          << "table " << k << " index " << m;
    }
  }
}

struct RoundingCase {
  uint32_t table;
  double quotient;
  int32_t index;
};

// Rounding goes halfway away from zero before the level search, which then works on the
// rounded magnitude (3.5 -> 4 -> index 4, although level 3 lies nearer to 3.5).
constexpr RoundingCase kRoundingCases[] = {
    {0, 0.49, 0},  {0, 0.5, 1},   {0, -0.5, -1}, {0, 2.5, 3},   {0, -2.5, -3},
    {0, 3.5, 4},   {0, 4.5, 4},   {0, -4.5, -4}, {0, 5.4, 4},   {0, 5.5, 5},
    {0, -5.0, -4}, {0, 0.0, 0},   {0, -0.0, 0},  {7, 748.4, 748}, {7, 748.5, 749},
};

// Traced on table 0: -5.0 rounds to -5, magnitude 5 maps to index 4, and the sign is restored to
// give -4. 4.5 rounds to 5 and also lands on 4, while 5.5 rounds to 6, which gives 5. -0.0 gives
// 0.
TYPED_TEST(QuantizerLookup, RoundedSignedIndex) {
  using T = TypeParam;
  const Quantizer<T, 1>& q = sharedTestQuantizer<T>();
  for (const RoundingCase& c : kRoundingCases) {
    EXPECT_EQ(quantizeToLevelIndex(q.tables[c.table], static_cast<T>(c.quotient)), c.index)
        << "table " << c.table << " quotient " << c.quotient;
  }
  // The largest value below one half: adding 0.5 first would round it up to 1.
  const T belowHalf = std::nextafter(T(0.5), T(0));
  // std::nextafter toward zero yields the largest T below 0.5, which must round to 0 in both signs
  // and give index 0.
  EXPECT_EQ(roundHalfAwayFromZero(belowHalf), 0);
  EXPECT_EQ(roundHalfAwayFromZero(-belowHalf), 0);
  EXPECT_EQ(quantizeToLevelIndex(q.tables[0], belowHalf), 0);
  if constexpr (std::is_same_v<T, double>) {
    EXPECT_EQ(belowHalf, 0.49999999999999994);
  } else {
    EXPECT_EQ(belowHalf, 0.49999997f);
  }
}

// NaN of either sign gives 0. Infinities, values at or beyond ±2^31 and the type's extremes
// saturate to ±INT32_MAX, which the search maps to ±31, the last index of table 0. denorm_min
// rounds to 0.
TYPED_TEST(QuantizerLookup, QuotientsOutsideInt32AndNaNAreClamped) {
  using T = TypeParam;
  const QuantizerLevelTable<T>& table0 = sharedTestQuantizer<T>().tables[0];
  constexpr T kInf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  struct ClampCase {
    T quotient;
    int32_t rounded;
    int32_t index;
  };
  // -2^31 fits in int32_t but still gives -INT32_MAX, so the clamp is symmetric and INT32_MIN
  // never appears.
  const ClampCase cases[] = {
      {nan, 0, 0},
      {-nan, 0, 0},
      {kInf, INT32_MAX, 31},
      {-kInf, -INT32_MAX, -31},
      {T(3e9), INT32_MAX, 31},
      {T(-3e9), -INT32_MAX, -31},
      {T(-2147483648.0), -INT32_MAX, -31},
      {T(2147483648.0), INT32_MAX, 31},
      {std::numeric_limits<T>::max(), INT32_MAX, 31},
      {std::numeric_limits<T>::lowest(), -INT32_MAX, -31},
      {std::numeric_limits<T>::denorm_min(), 0, 0},
  };
  for (const ClampCase& c : cases) {
    EXPECT_EQ(roundHalfAwayFromZero(c.quotient), c.rounded) << c.quotient;
    EXPECT_EQ(quantizeToLevelIndex(table0, c.quotient), c.index) << c.quotient;
  }
  if constexpr (std::is_same_v<T, double>) {
    // Double holds 2147483647.5 exactly, so the half-away boundary just below 2^31 can be tested:
    // .4 stays at INT32_MAX, while .5 rounds to 2^31 and is clamped.
    EXPECT_EQ(roundHalfAwayFromZero(1e300), INT32_MAX);
    EXPECT_EQ(roundHalfAwayFromZero(2147483647.0), 2147483647);
    EXPECT_EQ(roundHalfAwayFromZero(2147483647.4), 2147483647);
    EXPECT_EQ(roundHalfAwayFromZero(2147483647.5), INT32_MAX); // rounds to 2^31: clamped
    EXPECT_EQ(roundHalfAwayFromZero(-2147483647.0), -2147483647);
    EXPECT_EQ(roundHalfAwayFromZero(-2147483647.5), -INT32_MAX);
  } else {
    // Floats near 2^31 are 128 apart, so no value between 2147483520 and 2^31 exists to test a
    // half.
    EXPECT_EQ(roundHalfAwayFromZero(2147483520.0f), 2147483520); // largest float below 2^31
    EXPECT_EQ(roundHalfAwayFromZero(-2147483520.0f), -2147483520);
  }
}

TYPED_TEST(QuantizerLookup, ReconstructionAndIntervalWidth) {
  using T = TypeParam;
  const Quantizer<T, 1>& q = sharedTestQuantizer<T>();
  // Across the linear run -L ... L every index reconstructs to itself with width 1. At ±(N-1) the
  // result equals ±levels[N-1] bit for bit.
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    const QuantizerLevelTable<T>& table = q.tables[k];
    const int32_t l = static_cast<int32_t>(table.linearCount);
    for (int32_t s = -l; s <= l; ++s) {
      ASSERT_EQ(dequantizeLevelIndex(table, s), static_cast<T>(s)) << "table " << k;
      ASSERT_EQ(levelIntervalWidth(table, static_cast<uint32_t>(s < 0 ? -s : s)), T(1)) << "table " << k;
    }
    const uint32_t last = table.levelCount - 1;
    EXPECT_EQ(bits(dequantizeLevelIndex(table, static_cast<int32_t>(last))), bits(table.levels[last]));
    EXPECT_EQ(bits(dequantizeLevelIndex(table, -static_cast<int32_t>(last))), bits(-table.levels[last]));
    EXPECT_EQ(levelMagnitude(table, last), table.levels[last]);
  }
  const QuantizerLevelTable<T>& table0 = q.tables[0];
  // Compared as bits, index 0 must give +0.0 and not -0.0, which a plain comparison would accept.
  EXPECT_EQ(bits(dequantizeLevelIndex(table0, 0)), BitsOf<T>{0}) << "index 0 is +0.0";
  EXPECT_EQ(levelMagnitude(table0, 4), table0.levels[4]);
  if constexpr (std::is_same_v<T, double>) {
    // Raw-bit results for index -4 and the width at index 5 in table 0, the first levels after the
    // linear run (L = 3).
    EXPECT_EQ(bits(dequantizeLevelIndex(table0, -4)), 0xC0110A3D70A3D70Aull);
    // 6.049199999999999 - 4.2600002288818359375: the lower level is rounded to float first
    // (1.7891999999999992 without that rounding).
    EXPECT_EQ(bits(levelIntervalWidth(table0, 5)), 0x3FFCA08FF06F6940ull);
  } else {
    EXPECT_EQ(bits(dequantizeLevelIndex(table0, -4)), 0xC08851ECu);
    EXPECT_EQ(bits(levelIntervalWidth(table0, 5)), 0x3FE50480u);
  }
}

} // namespace
