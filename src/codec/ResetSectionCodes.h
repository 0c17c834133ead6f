#pragma once

#include <cmath>
#include <cstdint>

#include "codec/NumericBuildGuard.h"

// The byte codes of the current encoders' reset section, in the encoder's precision T.
// Every conversion to an integer is defined: a value that is not a number or whose code would
// exceed 255 gives 255, a negative value 0.

// History code of a reconstructed sample x: trunc(x * 128 + 128.5) limited to 0 ... 255;
// stands for (code - 128) / 128. A sample that is not a number gives 128 (silence).
template <typename T>
[[nodiscard]] inline uint8_t historyCode(T x) noexcept {
  const T y = x * T(128) + T(128.5);
  if (std::isnan(y)) return 128;
  if (!(y > T(0))) return 0;
  if (y >= T(255)) return 255;
  return static_cast<uint8_t>(y);
}

// min(255, trunc(v * 255)) of a non-negative v; NaN gives 255, a negative v 0.
template <typename T>
[[nodiscard]] inline uint8_t saturatedCode(T v) noexcept {
  const T y = v * T(255);
  if (!(y < T(255))) return 255; // NaN, 255 and above
  if (!(y > T(0))) return 0;
  return static_cast<uint8_t>(y);
}

// Power code sqrt(residualPower) x 255; stands for (b / 255)^2.
template <typename T>
[[nodiscard]] inline uint8_t powerCode(T residualPower) noexcept {
  if (residualPower < T(0)) return 0;
  return saturatedCode(std::sqrt(residualPower));
}
template <typename T>
[[nodiscard]] inline T powerForCode(uint8_t code) noexcept {
  const T t = static_cast<T>(code) / T(255);
  return t * t;
}

// Scale code sqrt(qualityScale x 0.5) x 255; stands for 2 (b / 255)^2, formed as t + t.
template <typename T>
[[nodiscard]] inline uint8_t scaleCode(T qualityScale) noexcept {
  if (qualityScale < T(0)) return 0;
  return saturatedCode(std::sqrt(qualityScale * T(0.5)));
}
template <typename T>
[[nodiscard]] inline T scaleForCode(uint8_t code) noexcept {
  const T t = (static_cast<T>(code) / T(255)) * (static_cast<T>(code) / T(255));
  return t + t;
}

// Level code of the header (pilot and RDS level, 0 ... 1): trunc(level x 255 + 0.5) in single
// precision, limited to 0 ... 255 (NaN gives 0).
[[nodiscard]] inline uint8_t levelCode(float level) noexcept {
  const float y = level * 255.0f + 0.5f;
  if (!(y > 0.0f)) return 0;
  if (y >= 255.0f) return 255;
  return static_cast<uint8_t>(y);
}

// The VBR trailer's noise code: the level compressed above 32 (each halving step keeps half
// of what exceeds 8192, 4096, ..., 32), low 8 bits. 1 ... 32 stay, 256 gives 80.
[[nodiscard]] inline uint8_t noiseCode(int32_t noiseLevel) noexcept {
  int32_t c = noiseLevel;
  for (int32_t t = 8192; t >= 32; t /= 2) {
    if (c > t) c = t + (c - t) / 2;
  }
  return static_cast<uint8_t>(static_cast<uint32_t>(c) & 0xFFu);
}
