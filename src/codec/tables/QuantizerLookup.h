#pragma once

// The shared quantiser arithmetic of both current encoders: a step-normalised residual to a
// signed level index, an index back to its magnitude, and the width of an index's interval.
// Header-only, noexcept, no allocation, no lock. The functions read only levelCount,
// linearCount and levels[linearCount ... levelCount - 1] of a table; the float table is
// compared and subtracted in single precision, the double table in double precision.

#include <cassert>
#include <cmath>
#include <cstdint>

#include "codec/NumericBuildGuard.h"
#include "codec/tables/QuantizerLevelTable.h"

// Nearest integer, halfway cases away from zero, without the error of adding one half first
// (0.49999999999999994 gives 0). NaN gives 0; a value whose rounded magnitude exceeds
// 2^31 - 1 (infinities included) gives +-(2^31 - 1), so it lands on the last level.
template <typename T>
[[nodiscard]] inline int32_t roundHalfAwayFromZero(T quotient) noexcept {
  constexpr T kOutOfRange = T(2147483648.0); // 2^31, exact in both precisions
  if (std::isnan(quotient)) return 0;
  if (quotient >= kOutOfRange) return INT32_MAX;
  if (quotient <= -kOutOfRange) return -INT32_MAX;
  // std::round without the library call: below 2^31 in magnitude the truncation is exact and
  // representable in T, and so is quotient - trunc(quotient) (same sign, and trunc(quotient)
  // is at least half of quotient once |quotient| >= 1), so comparing that fraction with one
  // half rounds exactly.
  auto rounded = static_cast<int64_t>(quotient);
  const T fraction = quotient - static_cast<T>(rounded);
  rounded += static_cast<int64_t>(fraction >= T(0.5)) - static_cast<int64_t>(fraction <= T(-0.5));
  if (rounded >= static_cast<int64_t>(kOutOfRange)) return INT32_MAX;
  if (rounded <= -static_cast<int64_t>(kOutOfRange)) return -INT32_MAX;
  return static_cast<int32_t>(rounded);
}

// Index of the level nearest to the whole-number magnitude a (the upper level on a tie);
// levelCount - 1 at and above the last level. a is compared as T.
template <typename T>
[[nodiscard]] inline uint32_t levelIndexForMagnitude(const QuantizerLevelTable<T>& table, uint32_t a) noexcept {
  const uint32_t last = table.levelCount - 1;
  const T value = static_cast<T>(a);
  if (value >= table.levels[last]) return last;
  if (a <= table.linearCount) return a;
  // Invariant: levels[lo] < value <= levels[hi]; lo >= linearCount >= 3, so no underflow.
  uint32_t lo = table.linearCount;
  uint32_t hi = last;
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (table.levels[mid] >= value) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return (table.levels[hi] - value > value - table.levels[lo]) ? lo : hi;
}

// Signed level index of a residual already divided by the quantiser step: the rounded
// quotient's magnitude mapped by levelIndexForMagnitude, with the quotient's sign.
template <typename T>
[[nodiscard]] inline int32_t quantizeToLevelIndex(const QuantizerLevelTable<T>& table, T quotient) noexcept {
  const int32_t rounded = roundHalfAwayFromZero(quotient);
  // |rounded| <= 2^31 - 1, so the negation cannot overflow.
  const uint32_t magnitude = static_cast<uint32_t>(rounded < 0 ? -rounded : rounded);
  const uint32_t index = levelIndexForMagnitude(table, magnitude);
  return rounded < 0 ? -static_cast<int32_t>(index) : static_cast<int32_t>(index);
}

// Magnitude, in units of the step, that index m (0 <= m < levelCount) stands for.
template <typename T>
[[nodiscard]] inline T levelMagnitude(const QuantizerLevelTable<T>& table, uint32_t m) noexcept {
  assert(m < table.levelCount);
  return m <= table.linearCount ? static_cast<T>(m) : table.levels[m];
}

// Signed reconstruction of index s in units of the step; index 0 gives +0.0. The caller
// multiplies by the step.
template <typename T>
[[nodiscard]] inline T dequantizeLevelIndex(const QuantizerLevelTable<T>& table, int32_t s) noexcept {
  assert(s > INT32_MIN);
  return s < 0 ? -levelMagnitude(table, static_cast<uint32_t>(-s)) : levelMagnitude(table, static_cast<uint32_t>(s));
}

// Width of the interval of index m (0 <= m < levelCount) in units of the step: 1 in the
// unit-step region, above it levels[m] - levels[m - 1] with the lower level first rounded to
// single precision (part of the stream format; for the float table this changes nothing).
// The caller multiplies by the step.
template <typename T>
[[nodiscard]] inline T levelIntervalWidth(const QuantizerLevelTable<T>& table, uint32_t m) noexcept {
  assert(m < table.levelCount);
  if (m <= table.linearCount) return T(1);
  return table.levels[m] - static_cast<T>(static_cast<float>(table.levels[m - 1]));
}
