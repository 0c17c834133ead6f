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
    return count;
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

  TessarynInstanceConfig* owner;   // not owned
  double powerWeightNew = 0.1;     // weight of the newest squared residual
  double powerWeightOld = 0.9;     // weight of the previous residual power
  double minimumStep = 0.000030517578125;  // 2^-15, floor of the left and right step
  alignas(64) double levels[kCapacity];    // undefined until buildLevels
};
