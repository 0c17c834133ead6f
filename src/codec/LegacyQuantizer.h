#pragma once

#include <cstdint>

#include "platform/AlignedNew.h"

class TessarynInstanceConfig;

template <int K>
class LegacyQuantizer;

// Companding level table of one legacy channel with the step constants. Levels
// rise by 1 up to the step divisor N, then by the factor 1 + 1/N (formed as
// l / N + l), and end before the first level above 65536.
template <>
class LegacyQuantizer<1> : public AlignedNew<LegacyQuantizer<1>> {
 public:
  static constexpr uint32_t kCapacity = 4096;
  static constexpr double kTopLevel = 65536.0;
  // Integer magnitudes below this bound find their level in directIndex.
  static constexpr uint32_t kDirectMagnitudes = 1024;
  // Larger ones start their search at the first level of their bucket: the leading
  // bit (2^10 to 2^16, all a level can reach) and the next 6 bits, a span of less
  // than 1/64 of the magnitude, which holds at most one level for step divisors up to 64.
  static constexpr uint32_t kBucketBits = 6;
  static constexpr uint32_t kFirstBucketExponent = 10;
  static constexpr uint32_t kBucketCount = (17 - kFirstBucketExponent) << kBucketBits;
  static_assert(kDirectMagnitudes == 1u << kFirstBucketExponent);

  explicit LegacyQuantizer(TessarynInstanceConfig* config) noexcept : owner(config) {}

  // Builds the table for step divisor n (>= 1) and returns the number of levels
  // (154 for 16, 280 for 32, 2999 for 512; never above kCapacity).
  uint32_t buildLevels(uint32_t n) noexcept {
    const double divisor = static_cast<double>(n == 0 ? 1 : n);
    levels[0] = 0.0;
    uint32_t count = 1;
    double level = 0.0;
    while (count < kCapacity) {
      level = level < divisor ? level + 1.0 : level / divisor + level;
      if (level > kTopLevel) break;
      levels[count++] = level;
    }
    buildDirectIndex(count);
    return count;
  }

  // nearestLevel(magnitude, count) of an integer magnitude, from the tables when they
  // were built for count (mostly without a data-dependent branch), else by the search.
  uint32_t levelIndex(uint32_t magnitude, uint32_t count) const noexcept {
    if (count != directLevelCount || count < 2) return nearestLevel(static_cast<double>(magnitude), count);
    if (magnitude < kDirectMagnitudes) return directIndex[magnitude];
    const auto a = static_cast<double>(magnitude);
    if (!(a <= levels[count - 1])) return count - 1;
    if (magnitude < count && levels[magnitude] == a) return magnitude;
    // Every level below the bucket's lowest magnitude is below a: the smallest u with
    // a <= levels[u] is at or above the bucket's start.
    uint32_t upper = bucketStart[bucketOf(magnitude)];
    while (upper < count - 1 && !(a <= levels[upper])) ++upper;
    return a - levels[upper - 1] >= levels[upper] - a ? upper : upper - 1;
  }

  // Bucket of a magnitude from kDirectMagnitudes to 2^17 - 1.
  static uint32_t bucketOf(uint32_t magnitude) noexcept {
    const auto exponent = static_cast<uint32_t>(31 - __builtin_clz(magnitude));
    const uint32_t fraction = (magnitude >> (exponent - kBucketBits)) & ((1u << kBucketBits) - 1);
    return ((exponent - kFirstBucketExponent) << kBucketBits) + fraction;
  }

  // Index of the level nearest to the magnitude a (>= 0) among the first count
  // levels: the smallest j with a <= levels[j + 1] gives j + 1 when a lies at
  // least half-way up, else j. Above the top level: count - 1.
  uint32_t nearestLevel(double a, uint32_t count) const noexcept {
    if (count < 2) return 0;
    if (!(a <= levels[count - 1])) return count - 1;
    // The linear part of the table: an integer magnitude equal to its level is its own index.
    if (a < static_cast<double>(count)) {
      const auto direct = static_cast<uint32_t>(a);
      if (levels[direct] == a) return direct;
    }
    // Bisection for the smallest upper index u = j + 1 in 1 .. count - 1 with a <= levels[u].
    uint32_t lo = 1;
    uint32_t hi = count - 1;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (a <= levels[mid]) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    const uint32_t upper = lo;
    return a - levels[upper - 1] >= levels[upper] - a ? upper : upper - 1;
  }

  // directIndex[m] = nearestLevel(m, count) for every integer m below kDirectMagnitudes,
  // by one walk up the table (the smallest level at or above m only rises with m), and
  // the starts of the buckets above.
  void buildDirectIndex(uint32_t count) noexcept {
    directLevelCount = count;
    uint32_t upper = 1;
    for (uint32_t m = 0; m < kDirectMagnitudes; ++m) {
      const auto a = static_cast<double>(m);
      uint32_t index = 0;
      if (count < 2) {
        index = 0;
      } else if (!(a <= levels[count - 1])) {
        index = count - 1;
      } else if (m < count && levels[m] == a) {
        index = m;
      } else {
        while (upper < count - 1 && !(a <= levels[upper])) ++upper;
        index = a - levels[upper - 1] >= levels[upper] - a ? upper : upper - 1;
      }
      directIndex[m] = static_cast<uint16_t>(index);
    }
    // bucketStart[b]: the smallest u >= 1 (at most count - 1) with levels[u] at or
    // above the lowest magnitude of bucket b; the buckets rise with b.
    upper = 1;
    for (uint32_t b = 0; b < kBucketCount; ++b) {
      const uint32_t exponent = kFirstBucketExponent + (b >> kBucketBits);
      const uint32_t lowest = ((1u << kBucketBits) + (b & ((1u << kBucketBits) - 1))) << (exponent - kBucketBits);
      while (count >= 2 && upper < count - 1 && levels[upper] < static_cast<double>(lowest)) ++upper;
      bucketStart[b] = static_cast<uint16_t>(upper);
    }
  }

  TessarynInstanceConfig* owner;   // not owned
  double powerWeightNew = 0.1;     // weight of the newest squared residual
  double powerWeightOld = 0.9;     // weight of the previous residual power
  double minimumStep = 0.000030517578125;  // 2^-15, floor of the left and right step
  alignas(64) double levels[kCapacity];    // undefined until buildLevels
  uint32_t directLevelCount = kCapacity + 1;  // count directIndex was built for; above kCapacity: none
  alignas(64) uint16_t directIndex[kDirectMagnitudes];
  alignas(64) uint16_t bucketStart[kBucketCount];
};
