#pragma once

#include <cstdint>
#include <type_traits>

#include "codec/HammingWindowFilter.h"

// Two doubles handled as one value: every operator acts on each lane on its own,
// with the IEEE double rounding of the scalar operation (no fused forms; the build
// keeps contraction off).
using DoublePair = double __attribute__((vector_size(16)));

// The legacy predictor of LpcPredictor<N> for one (V = double) or two (V =
// DoublePair) independent channels at once, over a history that the caller keeps
// oldest first in consecutive values. Each lane runs exactly the operations of
// LpcPredictor<N>::predict in the same order, so the predictions are bit for bit
// the same; it only drops the ring indexing, the branches of the order choice and
// of the prediction length, and (for two lanes) half the instructions.
template <int N, class V>
struct LpcLanePredictor {
  static constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  static_assert(std::is_same_v<V, double> || std::is_same_v<V, DoublePair>);
  static constexpr double kLimit = 1.5;
  static constexpr double kErrorFloor = 2.2250738585072014e-308;

  static V broadcast(double x) noexcept {
    if constexpr (kLanes == 1) {
      return x;
    } else {
      return V{x, x};
    }
  }

  static double lane(const V& v, int c) noexcept {
    if constexpr (kLanes == 1) {
      (void)c;
      return v;
    } else {
      return v[c];
    }
  }

  // history: N values, oldest first. out: kLanes clamped predictions.
  void predict(const V* history, double* out) noexcept {
    for (int j = 0; j < N; ++j) window[j] = history[j] * broadcast(windowFilter.coefficients[j]);
    // Every lag adds its terms with i rising, from 0.0.
    const V scale = broadcast(windowFilter.scale);
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
      V sum = broadcast(0.0);
#pragma GCC unroll 16
      for (int i = 0; i + k < N; ++i) sum += window[i] * window[i + k];
      autocorrelation[k] = sum * scale;
    }
    // Levinson-Durbin: row m + 1 of coefficients from row m.
    const V floor = broadcast(kErrorFloor);
    const V one = broadcast(1.0);
    predictionError[0] = autocorrelation[0];
    // The loops unroll completely (N is small): no loop control, and rows can stay in registers.
#pragma GCC unroll 16
    for (int m = 0; m < N - 1; ++m) {
      V s = broadcast(0.0);
#pragma GCC unroll 16
      for (int j = 1; j <= m; ++j) s += coefficients[m][j] * autocorrelation[m + 1 - j];
      const V k = (autocorrelation[m + 1] - s) / (predictionError[m] + floor);
#pragma GCC unroll 16
      for (int j = 1; j <= m; ++j) coefficients[m + 1][j] = coefficients[m][j] - coefficients[m][m + 1 - j] * k;
      coefficients[m + 1][m + 1] = k;
      predictionError[m + 1] = (one - k * k) * predictionError[m];
    }
    // Least error, the lower order on equal values (a strict comparison with the best so far).
    int order[kLanes];
    for (int c = 0; c < kLanes; ++c) {
      double best = lane(predictionError[0], c);
      int chosen = 0;
      for (int i = 1; i < N; ++i) {
        const double e = lane(predictionError[i], c);
        const bool lower = e < best;
        chosen = lower ? i : chosen;
        best = lower ? e : best;
      }
      order[c] = chosen;
    }
    // The prediction runs over every lag; lags above the order add +0.0 instead of
    // their term. The sum starts at +0.0 and can never become -0.0, so adding +0.0
    // leaves it bit for bit as the sum over lags 1 .. order.
    for (int c = 0; c < kLanes; ++c) {
      const V* row = coefficients[order[c]];
      double y = 0.0;
      for (int lag = 1; lag < N; ++lag) {
        const double term = lane(row[lag], c) * lane(history[N - lag], c);
        y += lag <= order[c] ? term : 0.0;
      }
      if (y > kLimit) {
        y = kLimit;
      } else if (y < -kLimit) {
        y = -kLimit;
      } else if (!(y == y)) {
        y = 0.0;  // a recursion out of range must not put a NaN into the history
      }
      out[c] = y;
    }
  }

  alignas(64) V window[N] = {};
  V autocorrelation[N] = {};
  V predictionError[N] = {};
  // a[order][lag]; row 0 and column 0 stay 0. Entries beyond a row's order are never
  // used unmasked.
  alignas(64) V coefficients[N][N] = {};
  HammingWindowFilter<N> windowFilter;
};
