#pragma once

// A clean biphase RDS baseband test signal: bit k (1187.5 bit/s) is one cycle
// of a sine, inverted for a 0 bit:
//   rds[n] = A * s_k * sin(2 pi * 1187.5 * n / 192000 + 0.3), k = floor(n * 1187.5 / 192000),
// computed in double and stored as float, with seeded random bits.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace CodecTest {

struct RdsFrame {  // the field layout of a demodulated frame
  float left, right, quad, pilot, rds, raw;
};

class BiphaseSignal {
 public:
  static constexpr double kAmplitude = 0.0225;
  static constexpr double kRate = 192000.0;
  static constexpr double kBitRate = 1187.5;

  explicit BiphaseSignal(uint32_t seed) : rng(seed) {}

  // The next `count` frames (only the rds field is set).
  void next(RdsFrame* frames, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++sample) {
      const uint64_t k = static_cast<uint64_t>(std::floor(static_cast<double>(sample) * kBitRate / kRate));
      while (bits.size() <= k) bits.push_back(static_cast<uint8_t>(rng() & 1));
      const double sign = bits[k] ? 1.0 : -1.0;
      const double value =
          kAmplitude * sign * std::sin(2.0 * std::numbers::pi * kBitRate * static_cast<double>(sample) / kRate + 0.3);
      frames[i] = RdsFrame{0, 0, 0, 0, static_cast<float>(value), 0};
    }
  }

  const std::vector<uint8_t>& sentBits() const { return bits; }

 private:
  std::mt19937 rng;
  uint64_t sample = 0;
  std::vector<uint8_t> bits;
};

}  // namespace CodecTest
