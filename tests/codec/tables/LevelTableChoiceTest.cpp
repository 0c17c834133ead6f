/*
 * Checks the two rate-to-table mappings at their boundaries. levelTableForRate climbs one table at
 * each of 200, 264, 328, 424, 528, 616 and 712 kbit/s, up to 7, and doubleEncoderLevelTable keeps
 * the same steps but stays within tables 2 to 5.
 */
#include "codec/tables/LevelTableChoice.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

struct RateCase {
  uint32_t rateKbps;
  uint32_t table;
};

// Each threshold is paired with the rate just below it (263 gives 1, 264 gives 2), so a comparison
// that is off by one fails. UINT32_MAX must still give 7.
TEST(QuantizerTableChoice, LevelTableForRateCountsReachedThresholds) {
  constexpr RateCase kCases[] = {
      {0, 0},   {199, 0}, {200, 1}, {263, 1}, {264, 2}, {327, 2},  {328, 3},          {423, 3},
      {424, 4}, {527, 4}, {528, 5}, {615, 5}, {616, 6}, {711, 6},  {712, 7},          {1000, 7},
      {UINT32_MAX, 7},
  };
  for (const RateCase& c : kCases) {
    EXPECT_EQ(levelTableForRate(c.rateKbps), c.table) << c.rateKbps << " kbit/s";
  }
}

// Every rate below 328, including 0, gives table 2, and every rate from 528 up, including
// UINT32_MAX, gives 5. Between those the steps at 328 and 424 match levelTableForRate.
TEST(QuantizerTableChoice, DoubleEncoderClampsTo320Through576) {
  constexpr RateCase kCases[] = {
      {0, 2},   {320, 2}, {327, 2}, {328, 3}, {340, 3}, {360, 3},  {384, 3}, {400, 3},
      {423, 3}, {424, 4}, {527, 4}, {528, 5}, {576, 5}, {800, 5},  {UINT32_MAX, 5},
  };
  for (const RateCase& c : kCases) {
    EXPECT_EQ(doubleEncoderLevelTable(c.rateKbps), c.table) << c.rateKbps << " kbit/s";
  }
}

} // namespace
