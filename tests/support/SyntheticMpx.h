#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

// Synthetic stereo MPX at 192000 Hz, generated in double precision and stored
// as float32: with φ(n) = 2π·fp·n/fs + φ0 and t = n/fs,
//   x = (L + R)/2 + ((L − R)/2)·sin 2φ + A·sin φ + m·sin(3φ + ψ) + q·cos 2φ.
struct SyntheticMpx {
  using Signal = std::function<double(double t)>;
  static constexpr double kRate = 192000.0;
  static constexpr double kTwoPi = 6.283185307179586;

  double pilotHz = 19000.0;
  double pilotAmplitude = 0.09;
  double pilotPhase = 0.3;  // φ0, radians
  double rdsPhase = 0.0;    // ψ, radians
  Signal left = [](double) { return 0.0; };
  Signal right = [](double) { return 0.0; };
  Signal rds = [](double) { return 0.0; };   // m(t)
  Signal quad = [](double) { return 0.0; };  // q(t)

  double phi(size_t n) const { return kTwoPi * pilotHz * static_cast<double>(n) / kRate + pilotPhase; }

  double sample(size_t n) const {
    const double t = static_cast<double>(n) / kRate;
    const double p = phi(n);
    const double l = left(t);
    const double r = right(t);
    return (l + r) / 2 + ((l - r) / 2) * std::sin(2 * p) + pilotAmplitude * std::sin(p) +
           rds(t) * std::sin(3 * p + rdsPhase) + quad(t) * std::cos(2 * p);
  }

  std::vector<float> generate(double seconds) const {
    std::vector<float> out(static_cast<size_t>(seconds * kRate));
    for (size_t n = 0; n < out.size(); ++n) out[n] = static_cast<float>(sample(n));
    return out;
  }

  // The pilot output the demodulator should give for sample n: the pilot's
  // sine phase one sample ahead, in cycles.
  double expectedPilot(size_t n) const {
    const double cycles = pilotHz * static_cast<double>(n + 1) / kRate + pilotPhase / kTwoPi;
    return cycles - std::floor(cycles);
  }

  // Row 1 of the acceptance table: stereo music, RDS in phase, no quad.
  static SyntheticMpx row1() {
    SyntheticMpx mpx;
    mpx.left = [](double t) { return 0.4 * std::sin(kTwoPi * 1000 * t); };
    mpx.right = [](double t) { return 0.25 * std::sin(kTwoPi * 3100 * t + 0.4); };
    mpx.rds = [](double t) { return 0.05 * std::cos(kTwoPi * 1100 * t); };
    return mpx;
  }
};

// Circular distance of two phases in cycles.
inline double cycleDistance(double a, double b) {
  double d = std::fabs(a - b);
  d -= std::floor(d);
  return d > 0.5 ? 1.0 - d : d;
}
