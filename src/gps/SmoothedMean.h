#pragma once

#include <cstdint>

// Exponential mean of a noisy quantity followed over many seconds. A plain
// record: owners restart it by writing the fields (emptied: both sums 0; seeded
// with v: weightSum 1 and valueSum v, or 1/v when harmonic) and set `skip`.
struct SmoothedMean {
  bool harmonic = false;  // averages reciprocals; the value is the harmonic mean
  double decay = 1.0;     // 1 - gain in every instance
  double gain = 0.0;      // weight of one new input
  double weightSum = 0.0;
  double valueSum = 0.0;
  int32_t skip = 0;  // further inputs to ignore before averaging starts

  void add(double x) noexcept {
    if (skip > 0) {
      --skip;
      return;
    }
    if (harmonic) {
      if (x == 0.0) return;
      x = 1.0 / x;
    }
    weightSum = weightSum * decay + gain;
    valueSum = valueSum * decay + x * gain;
  }

  double value() const noexcept {
    if (!(weightSum > 0.0)) return 0.0;
    if (!harmonic) return valueSum / weightSum;
    return valueSum == 0.0 ? 0.0 : weightSum / valueSum;
  }

  void seed(double v, int32_t skipCount) noexcept {
    weightSum = 1.0;
    valueSum = harmonic ? 1.0 / v : v;
    skip = skipCount;
  }

  void empty(int32_t skipCount) noexcept {
    weightSum = 0.0;
    valueSum = 0.0;
    skip = skipCount;
  }
};
