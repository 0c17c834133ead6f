/*
 * Fits a sine of known frequency plus a DC offset to a block of samples by least squares, then
 * reports how far the samples stray from that fit relative to the fitted tone's power.
 */
#include "e2e/support/ToneFit.h"

#include <cmath>
#include <cstddef>

namespace E2e {

double sineFitResidualDb(std::span<const double> x, double cyclesPerSample, double& amplitude) {
  // Normal equations of x ~ a cos + b sin + c.
  double m[3][4] = {};
  for (size_t i = 0; i < x.size(); ++i) {
    const double w = 2.0 * M_PI * cyclesPerSample * static_cast<double>(i);
    const double basis[3] = {std::cos(w), std::sin(w), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
      m[r][3] += basis[r] * x[i];
    }
  }
  // Gauss–Jordan elimination clears every off-diagonal entry of the 3×3 system, so each unknown is
  // then its right-hand side divided by its diagonal entry.
  for (int k = 0; k < 3; ++k) {
    for (int r = 0; r < 3; ++r) {
      if (r == k) continue;
      const double f = m[r][k] / m[k][k];
      for (int c = k; c < 4; ++c) m[r][c] -= f * m[k][c];
    }
  }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], dc = m[2][3] / m[2][2];
  double residual = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double w = 2.0 * M_PI * cyclesPerSample * static_cast<double>(i);
    const double e = x[i] - (a * std::cos(w) + b * std::sin(w) + dc);
    residual += e * e;
  }
  amplitude = std::hypot(a, b);
  const double tonePower = amplitude * amplitude / 2.0;
  // Mean squared residual over the tone power A²/2: a residual power of 0.0001 against amplitude 1
  // (power 0.5) gives 10·log10(0.0002) ≈ −37 dB.
  return 10.0 * std::log10(residual / static_cast<double>(x.size()) / tonePower);
}

}  // namespace E2e
