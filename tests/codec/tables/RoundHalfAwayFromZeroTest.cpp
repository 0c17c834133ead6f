// The quantiser's rounding against the library's std::round with the same limits, over a
// sweep of single-precision bit patterns and the halves around integers in both precisions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "codec/tables/QuantizerLookup.h"

namespace {

// Reference rounding: std::round rounds halves away from zero, with the quantiser's limits applied
// (NaN gives 0, results at or beyond ±2^31 give ±INT32_MAX).
template <typename T>
int32_t libraryRounded(T q) {
  if (std::isnan(q)) return 0;
  const T r = std::round(q);
  if (r >= T(2147483648.0)) return INT32_MAX;
  if (r <= -T(2147483648.0)) return -INT32_MAX;
  return static_cast<int32_t>(r);
}

TEST(RoundHalfAwayFromZero, EqualsTheLibraryRoundingOverFloatBitPatterns) {
  // A stride of 997 visits about 4.3 million of the 2^32 float bit patterns, NaN and subnormal
  // patterns among them.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 997) {
    const auto pattern = static_cast<uint32_t>(bits);
    float q;
    std::memcpy(&q, &pattern, sizeof q);
    ASSERT_EQ(roundHalfAwayFromZero(q), libraryRounded(q)) << q;
  }
}

TEST(RoundHalfAwayFromZero, EqualsTheLibraryRoundingAroundHalves) {
  // The fixed seed makes the sweep repeatable. Each base is an integer in [-2^31, 2^31) plus one
  // half, checked with its neighbours on both sides in double and in float. A random 64-bit
  // pattern adds one arbitrary double per round.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200000; ++i) {
    const double base = static_cast<double>(static_cast<int64_t>(rng() % 4294967296ull) - 2147483648ll) + 0.5;
    for (const double q : {base, std::nextafter(base, 0.0), std::nextafter(base, 1e300), std::nextafter(base, -1e300)}) {
      ASSERT_EQ(roundHalfAwayFromZero(q), libraryRounded(q)) << q;
      const auto f = static_cast<float>(q);
      ASSERT_EQ(roundHalfAwayFromZero(f), libraryRounded(f)) << f;
    }
    uint64_t pattern = rng();
    double d;
    std::memcpy(&d, &pattern, sizeof d);
    ASSERT_EQ(roundHalfAwayFromZero(d), libraryRounded(d)) << d;
  }
  // Named edges: signed zeros, halves at ±0.5, the largest double below 0.5, halves just below
  // 2^31, -2^31, infinities and denorm_min.
  for (const double q : {0.0, -0.0, 0.5, -0.5, 0.49999999999999994, 2147483646.5, 2147483647.5, -2147483648.0,
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::denorm_min()}) {
    EXPECT_EQ(roundHalfAwayFromZero(q), libraryRounded(q)) << q;
  }
}

}  // namespace
