#pragma once

#include <cstdint>
#include <type_traits>

#include "codec/TaperTable.h"

// The backward-adaptive predictor of one channel of a current encoder, of order M over a
// window of W reconstructed samples.
//   analysis[0 .. 15]          always zero: lagged products that reach before the window
//                              read 0, so the sums run without bounds checks;
//   analysis[16 .. 16 + W - 1] the tapered window of the last update;
//   analysis[16 + W ...]       24 spare entries that the leading taper of a short window may
//                              reach; nothing reads them.
// coefficients[m][1 .. m] is the order-m predictor of the Levinson-Durbin recursion; row M is
// the predictor in use; row 0 and column 0 stay zero.
template <typename T, int W, int M>
struct LpcState {
  static constexpr int kWindow = W;
  static constexpr int kOrder = M;
  static constexpr int kPrefix = 16;
  static constexpr int kSpare = 24;

  T analysis[kPrefix + W + kSpare];
  T coefficients[M + 1][M + 1];
  T predictionLimit; // every prediction is clamped to +-predictionLimit
  int32_t historyScale; // offset and divisor of the reset section's history bytes
  T taper[kTaperRows][kTaperColumns];

  T* window() noexcept { return analysis + kPrefix; }
  const T* window() const noexcept { return analysis + kPrefix; }

  // Zero analysis and coefficients, limit 1.5, scale 128, the taper table of T copied in.
  void initialise() noexcept {
    for (T& value : analysis) value = T(0);
    for (auto& row : coefficients) {
      for (T& value : row) value = T(0);
    }
    predictionLimit = T(1.5);
    historyScale = 128;
    const auto& table = taperTable<T>();
    for (int row = 0; row < kTaperRows; ++row) {
      for (int column = 0; column < kTaperColumns; ++column) taper[row][column] = table[row][column];
    }
  }
};

static_assert(std::is_trivially_copyable_v<LpcState<double, 128, 15>>);
