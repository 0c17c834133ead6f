#pragma once

#include <cstdint>

// Four floats handled as one value; comparisons give lane masks (all bits set or clear).
using FloatLanes4 = float __attribute__((vector_size(16)));
using MaskLanes4 = int32_t __attribute__((vector_size(16)));
// Eight, for code compiled for 32-byte vectors (chosen at run time where the processor has them).
using FloatLanes8 = float __attribute__((vector_size(32)));
using MaskLanes8 = int32_t __attribute__((vector_size(32)));

// The angles of a vector of points (x, y) in radians, -π ... π, lane by lane as atan2(y, x)
// gives them: the same quadrants and signed-zero rules (atan2(±0, +0) = ±0, atan2(±0, -0) = ±π),
// NaN for a NaN input. Within 3e-7 rad of the exact angle (a few float roundings) for every
// non-zero vector whose coordinates stay below 1e38 in magnitude. Written on lanes, every
// choice a select, so it costs the same for any input; each lane's value is the same for any
// lane count. Always inlined and passed by reference, so that a caller compiled for wider
// vectors keeps them in registers.
template <typename Floats, typename Masks>
[[gnu::always_inline]] inline void phaseAnglesOf(const Floats& y, const Floats& x, Floats& result) noexcept {
  constexpr float kQuarterPi = 0.78539816f;
  constexpr float kHalfPi = 1.5707964f;
  constexpr float kPi = 3.1415927f;
  constexpr float kTanEighthPi = 0.41421356f;
  constexpr int32_t kSign = INT32_MIN;
  const Floats ax = __builtin_bit_cast(Floats, __builtin_bit_cast(Masks, x) & ~kSign);
  const Floats ay = __builtin_bit_cast(Floats, __builtin_bit_cast(Masks, y) & ~kSign);
  const Masks steep = ay > ax;
  const Floats low = steep ? ax : ay;
  const Floats high = steep ? ay : ax;
  // t = low / high in 0 ... 1, moved to |t| <= tan(π/8) by atan(t) = π/4 + atan((t - 1) / (t + 1)).
  const Masks upper = low > kTanEighthPi * high;
  const Floats numerator = upper ? low - high : low;
  Floats denominator = upper ? low + high : high;
  denominator = denominator > 0.0f ? denominator : Floats{} + 1.0f;
  const Floats t = numerator / denominator;
  const Floats z = t * t;
  // Minimax odd polynomial of atan on |t| <= tan(π/8), relative error below 2e-7.
  const Floats p =
      (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z;
  Floats angle = p * t + t;
  angle = upper ? angle + kQuarterPi : angle;
  angle = steep ? kHalfPi - angle : angle;
  angle = (__builtin_bit_cast(Masks, x) < 0) ? kPi - angle : angle;
  angle = __builtin_bit_cast(Floats, __builtin_bit_cast(Masks, angle) | (__builtin_bit_cast(Masks, y) & kSign));
  const Masks ordered = (x == x) & (y == y);
  result = ordered ? angle : x + y;
}

[[nodiscard]] inline FloatLanes4 phaseAngles(FloatLanes4 y, FloatLanes4 x) noexcept {
  FloatLanes4 angles;
  phaseAnglesOf<FloatLanes4, MaskLanes4>(y, x, angles);
  return angles;
}

// One angle by the same arithmetic.
[[nodiscard]] inline float phaseAngle(float y, float x) noexcept {
  return phaseAngles(FloatLanes4{y, y, y, y}, FloatLanes4{x, x, x, x})[0];
}
