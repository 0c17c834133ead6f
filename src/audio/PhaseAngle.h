#pragma once

#include <bit>
#include <cstdint>

// Four floats handled as one value; comparisons give lane masks (all bits set or clear).
using FloatLanes4 = float __attribute__((vector_size(16)));
using MaskLanes4 = int32_t __attribute__((vector_size(16)));

// The angles of four vectors (x, y) in radians, -π ... π, lane by lane as atan2(y, x) gives
// them: the same quadrants and signed-zero rules (atan2(±0, +0) = ±0, atan2(±0, -0) = ±π),
// NaN for a NaN input. Within 3e-7 rad of the exact angle (a few float roundings) for every
// non-zero vector whose coordinates stay below 1e38 in magnitude. Written on lanes, every
// choice a select, so it costs the same for any input and runs four angles at a time.
[[nodiscard]] inline FloatLanes4 phaseAngles(FloatLanes4 y, FloatLanes4 x) noexcept {
  constexpr float kQuarterPi = 0.78539816f;
  constexpr float kHalfPi = 1.5707964f;
  constexpr float kPi = 3.1415927f;
  constexpr float kTanEighthPi = 0.41421356f;
  constexpr int32_t kSign = INT32_MIN;
  const auto bits = [](FloatLanes4 v) noexcept { return std::bit_cast<MaskLanes4>(v); };
  const auto floats = [](MaskLanes4 v) noexcept { return std::bit_cast<FloatLanes4>(v); };
  const FloatLanes4 ax = floats(bits(x) & ~kSign);
  const FloatLanes4 ay = floats(bits(y) & ~kSign);
  const MaskLanes4 steep = ay > ax;
  const FloatLanes4 low = steep ? ax : ay;
  const FloatLanes4 high = steep ? ay : ax;
  // t = low / high in 0 ... 1, moved to |t| <= tan(π/8) by atan(t) = π/4 + atan((t - 1) / (t + 1)).
  const MaskLanes4 upper = low > kTanEighthPi * high;
  const FloatLanes4 numerator = upper ? low - high : low;
  FloatLanes4 denominator = upper ? low + high : high;
  denominator = denominator > 0.0f ? denominator : FloatLanes4{1.0f, 1.0f, 1.0f, 1.0f};
  const FloatLanes4 t = numerator / denominator;
  const FloatLanes4 z = t * t;
  // Minimax odd polynomial of atan on |t| <= tan(π/8), relative error below 2e-7.
  const FloatLanes4 p =
      (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z;
  FloatLanes4 angle = p * t + t;
  angle = upper ? angle + kQuarterPi : angle;
  angle = steep ? kHalfPi - angle : angle;
  angle = (bits(x) < 0) ? kPi - angle : angle;
  angle = floats(bits(angle) | (bits(y) & kSign));
  const MaskLanes4 ordered = (x == x) & (y == y);
  return ordered ? angle : x + y;
}

// One angle by the same arithmetic.
[[nodiscard]] inline float phaseAngle(float y, float x) noexcept {
  return phaseAngles(FloatLanes4{y, y, y, y}, FloatLanes4{x, x, x, x})[0];
}
