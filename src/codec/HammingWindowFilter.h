#pragma once

#include <cmath>
#include <cstdint>

// A fixed Hamming analysis window of N coefficients with its normalisation 1/N.
// Coefficient n is 25/46 - (21/46) c, c the single-precision cosine of the
// single-precision angle 2 pi n / (N - 1), the rest in double. The float angle
// and cosine are part of the stream contract: they make the table very slightly
// asymmetric, and encoder and decoder must window with the same values.
template <int N>
class HammingWindowFilter {
  static_assert(N >= 2);

 public:
  HammingWindowFilter() noexcept {
    for (int n = 0; n < N; ++n) {
      const float angle = (6.2831855f * static_cast<float>(n)) / static_cast<float>(N - 1);
      coefficients[n] = 25.0 / 46.0 - (21.0 / 46.0) * static_cast<double>(std::cos(angle));
    }
  }

  // Multiplies value n by coefficient n, in place; returns values.
  double* apply(double* values) const noexcept {
    for (int n = 0; n < N; ++n) values[n] *= coefficients[n];
    return values;
  }

  // The single-precision form: each value widened, multiplied, rounded back.
  float* applySingle(float* values) const noexcept {
    for (int n = 0; n < N; ++n) values[n] = static_cast<float>(static_cast<double>(values[n]) * coefficients[n]);
    return values;
  }

  alignas(64) double coefficients[N];
  double scale = 1.0 / N;
};
