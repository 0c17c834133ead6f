#pragma once

#include <cstdint>

#include "codec/HammingWindowFilter.h"
#include "codec/LegacyHistoryRing.h"

// Per-sample linear-prediction scratch of the legacy encoder over a history of N
// reconstructed samples: Hamming-windowed autocorrelation, the Levinson-Durbin
// recursion for every order up to N - 1, and the order with the least prediction
// error. Nothing carries over from one sample to the next. Every sum runs one
// term at a time in the order written: the result is part of the stream contract
// (a decoder repeats it bit for bit).
template <int N>
struct LpcPredictor {
  static constexpr double kLimit = 1.5;
  // The smallest positive normal double: keeps the recursion finite on silence.
  static constexpr double kErrorFloor = 2.2250738585072014e-308;

  // The clamped prediction of the next sample of ring (its first N samples).
  double predict(const LegacyHistoryRing& ring) noexcept {
    LpcPredictor* self[1] = {this};
    const LegacyHistoryRing* rings[1] = {&ring};
    double p[1];
    predictMany<1>(self, rings, p);
    return p[0];
  }

  // C independent predictions in lockstep: the same operations in the same order
  // for each, interleaved so that the long dependent chains of the recursion
  // (serial sums and divisions) of different channels overlap.
  template <int C>
  static void predictMany(LpcPredictor* const* self, const LegacyHistoryRing* const* rings, double* out) noexcept {
    // Oldest first, windowed.
    for (int c = 0; c < C; ++c) {
      const uint32_t w = rings[c]->writePosition;
      for (int j = 0; j < N; ++j) self[c]->window[j] = rings[c]->samples[(w + static_cast<uint32_t>(j)) % N];
      self[c]->windowFilter.apply(self[c]->window);
    }
    // Autocorrelation: every lag adds its terms with i rising, from 0.0.
    for (int k = 0; k < N; ++k) {
      double sum[C];
      for (int c = 0; c < C; ++c) sum[c] = 0.0;
      for (int i = 0; i + k < N; ++i) {
        for (int c = 0; c < C; ++c) sum[c] += self[c]->window[i] * self[c]->window[i + k];
      }
      for (int c = 0; c < C; ++c) self[c]->autocorrelation[k] = sum[c] * self[c]->windowFilter.scale;
    }
    // Levinson-Durbin: row m + 1 of coefficients from row m.
    for (int c = 0; c < C; ++c) self[c]->predictionError[0] = self[c]->autocorrelation[0];
    for (int m = 0; m < N - 1; ++m) {
      double s[C];
      for (int c = 0; c < C; ++c) s[c] = 0.0;
      for (int j = 1; j <= m; ++j) {
        for (int c = 0; c < C; ++c) s[c] += self[c]->coefficients[m][j] * self[c]->autocorrelation[m + 1 - j];
      }
      for (int c = 0; c < C; ++c) {
        LpcPredictor& p = *self[c];
        const double k = (p.autocorrelation[m + 1] - s[c]) / (p.predictionError[m] + kErrorFloor);
        for (int j = 1; j <= m; ++j) p.coefficients[m + 1][j] = p.coefficients[m][j] - p.coefficients[m][m + 1 - j] * k;
        p.coefficients[m + 1][m + 1] = k;
        p.predictionError[m + 1] = (1.0 - k * k) * p.predictionError[m];
      }
    }
    for (int c = 0; c < C; ++c) {
      LpcPredictor& p = *self[c];
      // Least error; the lower order on equal values.
      int order = 0;
      for (int i = 1; i < N; ++i) {
        if (p.predictionError[i] < p.predictionError[order]) order = i;
      }
      p.chosenOrder = order;
      const uint32_t w = rings[c]->writePosition;
      double y = 0.0;
      for (int lag = 1; lag <= order; ++lag) {
        y += p.coefficients[order][lag] * rings[c]->samples[(w + static_cast<uint32_t>(N - lag)) % N];
      }
      if (y > kLimit) {
        y = kLimit;
      } else if (y < -kLimit) {
        y = -kLimit;
      } else if (!(y == y)) {
        // A recursion that ran out of range (never on real histories) must not put a
        // NaN into the ring, where it would stay.
        y = 0.0;
      }
      out[c] = y;
    }
  }

  alignas(64) double window[N] = {};
  double autocorrelation[N] = {};
  double predictionError[N] = {};
  alignas(64) double coefficients[N][N] = {};  // a[order][lag]; row 0 and column 0 stay 0
  int chosenOrder = 0;                          // order of the last prediction
  HammingWindowFilter<N> windowFilter;
};
