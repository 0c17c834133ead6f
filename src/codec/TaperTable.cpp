/*
 * Builds both taper tables once, in a function-local static, and hands out references to them.
 * Each row starts as ones and then gets its two Hamming halves in double precision. The float
 * table narrows the finished double row.
 */
#include "codec/TaperTable.h"

#include <cmath>

#include "codec/NumericBuildGuard.h"

namespace {

struct Tables {
  TaperTableDouble doubles;
  TaperTableFloat floats;

  Tables() noexcept {
    for (int row = 0; row < kTaperRows; ++row) {
      for (int column = 0; column < kTaperColumns; ++column) doubles[row][column] = 1.0;
      const double length = static_cast<double>(2 * row - 1);
      for (int i = 0; i < row; ++i) {
        doubles[row][i] = hamming(i, length);
        // In row 1 (length 1), column 0 gets h(0) and column 31 gets h(1), and both are 0.54 -
        // 0.46 = 0.08.
        doubles[row][kTaperColumns - row + i] = hamming(row + i, length);
      }
      for (int column = 0; column < kTaperColumns; ++column) floats[row][column] = static_cast<float>(doubles[row][column]);
    }
  }

  static double hamming(int n, double length) noexcept {
    return 0.54 - 0.46 * std::cos(((2.0 * M_PI) * static_cast<double>(n)) / length);
  }
};

const Tables& tables() noexcept {
  static const Tables instance;
  return instance;
}

} // namespace

const TaperTableDouble& taperTableDouble() noexcept { return tables().doubles; }
const TaperTableFloat& taperTableFloat() noexcept { return tables().floats; }
