#pragma once

#include <cstdint>

#include "codec/HammingWindowFilter.h"
#include "codec/LegacyHistoryRing.h"

// Per-sample linear-prediction scratch of the legacy encoder over a history of N
// reconstructed samples: Hamming-windowed autocorrelation, the Levinson-Durbin
// recursion for every order up to N - 1, and the order with the least prediction
// error. Nothing carries over from one sample to the next. Every sum runs one
// term at a time in the order written: the result is part of the stream contract
// (a decoder repeats it bit for bit). This is the plain form; the encoder runs the
// same operations through LpcLanePredictor.
template <int N>
struct LpcPredictor {
  static constexpr double kLimit = 1.5;
  // The smallest positive normal double: keeps the recursion finite on silence.
  static constexpr double kErrorFloor = 2.2250738585072014e-308;

  // The clamped prediction of the next sample of ring (its first N samples).
  double predict(const LegacyHistoryRing& ring) noexcept {
    // Oldest first, windowed.
    const uint32_t w = ring.writePosition;
    for (int j = 0; j < N; ++j) window[j] = ring.samples[(w + static_cast<uint32_t>(j)) % N];
    windowFilter.apply(window);
    // Autocorrelation: every lag adds its terms with i rising, from 0.0.
    for (int k = 0; k < N; ++k) {
      double sum = 0.0;
      for (int i = 0; i + k < N; ++i) sum += window[i] * window[i + k];
      autocorrelation[k] = sum * windowFilter.scale;
    }
    // Levinson-Durbin: row m + 1 of coefficients from row m.
    predictionError[0] = autocorrelation[0];
    for (int m = 0; m < N - 1; ++m) {
      double s = 0.0;
      for (int j = 1; j <= m; ++j) s += coefficients[m][j] * autocorrelation[m + 1 - j];
      const double k = (autocorrelation[m + 1] - s) / (predictionError[m] + kErrorFloor);
      for (int j = 1; j <= m; ++j) coefficients[m + 1][j] = coefficients[m][j] - coefficients[m][m + 1 - j] * k;
      coefficients[m + 1][m + 1] = k;
      predictionError[m + 1] = (1.0 - k * k) * predictionError[m];
    }
    // Least error; the lower order on equal values.
    int order = 0;
    for (int i = 1; i < N; ++i) {
      if (predictionError[i] < predictionError[order]) order = i;
    }
    chosenOrder = order;
    double y = 0.0;
    for (int lag = 1; lag <= order; ++lag) y += coefficients[order][lag] * ring.samples[(w + static_cast<uint32_t>(N - lag)) % N];
    if (y > kLimit) return kLimit;
    if (y < -kLimit) return -kLimit;
    // A recursion that ran out of range (never on real histories) must not put a NaN
    // into the ring, where it would stay.
    if (!(y == y)) return 0.0;
    return y;
  }

  alignas(64) double window[N] = {};
  double autocorrelation[N] = {};
  double predictionError[N] = {};
  alignas(64) double coefficients[N][N] = {};  // a[order][lag]; row 0 and column 0 stay 0
  int chosenOrder = 0;                          // order of the last prediction
  HammingWindowFilter<N> windowFilter;
};
