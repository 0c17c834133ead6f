#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

// A client-supplied number as an integer of type Int: rounded toward zero,
// saturated at Int's range, and no value at all for NaN (the caller then
// leaves its value as it is). Converting a float beyond the range directly is
// undefined behaviour.
template <std::integral Int>
std::optional<Int> saturatingCast(double x) noexcept {
  if (std::isnan(x)) return std::nullopt;
  constexpr auto lowest = static_cast<double>(std::numeric_limits<Int>::min());
  // 2^digits, exact as a double; the maximum itself may round up to it.
  constexpr double beyond = 2.0 * static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1);
  if (x <= lowest) return std::numeric_limits<Int>::min();
  if (x >= beyond) return std::numeric_limits<Int>::max();
  return static_cast<Int>(x);
}
