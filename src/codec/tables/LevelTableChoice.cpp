/*
 * Maps a bit rate to a level table by counting the thresholds the rate reaches; the double encoder
 * clamps the rate first.
 */
#include "codec/tables/LevelTableChoice.h"

#include <algorithm>

namespace {
constexpr uint32_t kRateThresholdsKbps[] = {200, 264, 328, 424, 528, 616, 712};
constexpr uint32_t kDoubleEncoderMinRateKbps = 320;
constexpr uint32_t kDoubleEncoderMaxRateKbps = 576;
} // namespace

uint32_t levelTableForRate(uint32_t rateKbps) noexcept {
  uint32_t table = 0;
  for (const uint32_t threshold : kRateThresholdsKbps) {
    // A rate of 424 reaches 200, 264, 328 and 424, which gives table 4.
    if (rateKbps >= threshold) ++table;
  }
  return table;
}

uint32_t doubleEncoderLevelTable(uint32_t rateKbps) noexcept {
  return levelTableForRate(std::clamp(rateKbps, kDoubleEncoderMinRateKbps, kDoubleEncoderMaxRateKbps));
}
