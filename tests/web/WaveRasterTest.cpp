/*
 * Checks the pieces of waveform drawing. encodeTraceColumn packs three bands per column into six
 * words, fillDotLevels fills a footprint table, and waveRow maps a sample to a row. rasterizeWave
 * fills per-layer column minima and maxima and sets displayScroll and displayFirstColumn. The last
 * test holds rasterizeWave to rasterizePointByPoint, which plots every intermediate point of a
 * steep step in turn, over eight signals and six geometries. Both must leave identical tables.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "web/DisplayTables.h"
#include "web/RasterizeWave.h"
#include "web/DisplayTestSupport.h"
#include "web/TraceColumn.h"

namespace {

using Words = std::array<uint16_t, 6>;

// Copies the arrays into the raw int32_t arrays that encodeTraceColumn takes, and returns its six
// words as one comparable value.
Words encode(std::array<int32_t, 3> top, std::array<int32_t, 3> bottom) {
  int32_t t[3] = {top[0], top[1], top[2]};
  int32_t b[3] = {bottom[0], bottom[1], bottom[2]};
  uint16_t w[6];
  encodeTraceColumn(t, b, w);
  return {w[0], w[1], w[2], w[3], w[4], w[5]};
}

// Reads column x back from the tables as the six encoded words, the same form that encode
// produces.
Words column(const DisplayTables& t, int x) {
  int32_t top[3], bottom[3];
  columnBands(t, x, top, bottom);
  uint16_t w[6];
  encodeTraceColumn(top, bottom, w);
  return {w[0], w[1], w[2], w[3], w[4], w[5]};
}

TEST(TraceColumn, BandsCollapseOntoTheirNeighbours) {
  struct Case {
    std::array<int32_t, 3> top, bottom;
    Words words;
  } const kCases[] = {
      {{9999, 9999, 9999}, {0, 0, 0}, {9999, 9999, 9999, 10000, 10000, 10000}},
      {{10, 9999, 9999}, {20, 0, 0}, {10, 10, 10, 11, 11, 21}},
      {{9999, 9999, 40}, {0, 0, 44}, {9999, 9999, 40, 45, 45, 45}},
      {{0, 3, 5}, {10, 8, 6}, {3, 3, 5, 7, 9, 11}},
      {{5, 9999, 9999}, {7, 0, 0}, {5, 5, 5, 6, 6, 8}},
      {{40000, 9999, 9999}, {-5, 0, 0}, {32767, 32767, 32767, 32768, 32768, 32768}},
  };
  // An empty band (top 9999, bottom 0) takes its words from its neighbours, and all three empty
  // gives the blank column 9999, 9999, 9999, 10000, 10000, 10000. The last case shows out-of-range
  // rows held to 32767 for tops and 32768 for bottoms.
  for (const auto& c : kCases) EXPECT_EQ(encode(c.top, c.bottom), c.words);
}

TEST(DotLevels, FootprintTable) {
  uint8_t levels[8][8][4];
  fillDotLevels(levels);
  auto entry = [&](int a, int b) { return std::array<uint8_t, 4>{levels[a][b][0], levels[a][b][1], levels[a][b][2], levels[a][b][3]}; };
  EXPECT_EQ(entry(0, 0), (std::array<uint8_t, 4>{3, 0, 0, 0}));
  EXPECT_EQ(entry(0, 4), (std::array<uint8_t, 4>{2, 2, 0, 0}));
  EXPECT_EQ(entry(4, 4), (std::array<uint8_t, 4>{2, 2, 2, 2}));
  EXPECT_EQ(entry(2, 3), (std::array<uint8_t, 4>{2, 1, 0, 0}));
  EXPECT_EQ(entry(7, 7), (std::array<uint8_t, 4>{0, 0, 0, 3}));
}

TEST(RasterizeWave, RowsOfSampleValues) {
  // At height 100, ±32768 lands 35.5 rows either side of 49, that is 71/65536 rows per unit, the
  // same factor as rowsPerUnit below. NaN and infinity go to height / 2.
  EXPECT_FLOAT_EQ(waveRow(0.0f, 100), 49.0f);
  EXPECT_FLOAT_EQ(waveRow(32768.0f, 100), 13.5f);
  EXPECT_FLOAT_EQ(waveRow(-32768.0f, 100), 84.5f);
  EXPECT_FLOAT_EQ(waveRow(std::numeric_limits<float>::quiet_NaN(), 100), 50.0f);
  EXPECT_FLOAT_EQ(waveRow(std::numeric_limits<float>::infinity(), 100), 50.0f);
  EXPECT_FLOAT_EQ(waveRow(-32768.0f, 4), 2.0f);  // margin 0, held to height - 2
  EXPECT_FLOAT_EQ(waveRow(-32768.0f, 1), 0.0f);
}

TEST(RasterizeWave, FlatLineOfEightSamples) {
  DisplayTableStore store(64);
  DisplayTables& t = store.tables();
  const std::vector<float> zeros(8, 0.0f);
  rasterizeWave(t, 8, 100, 8, 0, zeros.data());
  // f = 7/8 column per sample. displayScroll = 8 − (round(0 × f) + 4) = 4.
  EXPECT_EQ(*t.displayScroll, 4);
  EXPECT_EQ(*t.displayFirstColumn, 0);
  const Words a{9999, 9999, 49, 50, 50, 50}, b{49, 49, 49, 50, 50, 50}, c{9999, 49, 49, 50, 50, 50},
      empty{9999, 9999, 9999, 10000, 10000, 10000};
  const Words expected[8] = {a, b, b, c, c, b, b, empty};
  for (int x = 0; x < 8; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(column(t, x), expected[x]);
    EXPECT_EQ(t.columnHigh[x], 0);
    EXPECT_EQ(t.columnLow[x], 9999);
  }
  // Starting at sample 4: 4 × 0.875 + 0.5 gives 4, so displayScroll = 8 − 8 = 0.
  // displayFirstColumn = ceil(7 × 4 / 8) = 4.
  rasterizeWave(t, 8, 100, 8, 4, zeros.data());
  EXPECT_EQ(*t.displayScroll, 0);
  EXPECT_EQ(*t.displayFirstColumn, 4);
}

TEST(RasterizeWave, SteepStepsAreFilledAndEmptyWindowsOnlyReset) {
  DisplayTableStore store(64);
  DisplayTables& t = store.tables();
  // Two samples 40 rows apart at 0.1 columns per sample (width 2, 10 samples):
  // the intermediate points mark every row between them.
  const float rowsPerUnit = 71.0f / 65536.0f;
  std::vector<float> samples(10, 0.0f);
  samples[9] = -40.0f / rowsPerUnit;
  // f = 1/10 column per sample. Samples 8 and 9 give rows 49 and 89, and the step of 40 rows is
  // stepped in 40 intermediate points.
  rasterizeWave(t, 2, 100, 10, 8, samples.data());
  int32_t top = 9999, bottom = 0;
  for (int layer = 0; layer < 4; ++layer) {
    for (int x = 0; x < 3; ++x) {
      top = std::min(top, t.columnMin[layer][x]);
      bottom = std::max(bottom, t.columnMax[layer][x]);
    }
  }
  EXPECT_EQ(top, 49);
  EXPECT_EQ(bottom, 90);  // row 89 and its footprint below
  int32_t covered = 0;
  for (int row = 49; row <= 89; ++row) {
    bool hit = false;
    for (int layer = 1; layer < 4 && !hit; ++layer) {
      for (int x = 0; x < 3 && !hit; ++x) hit = t.columnMin[layer][x] <= row && t.columnMax[layer][x] >= row;
    }
    covered += hit ? 1 : 0;
  }
  // Every row from 49 to 89 (41 rows) is covered by some layer above 0, so the step leaves no gap.
  EXPECT_EQ(covered, 41);

  // With no samples the columns are only reset: displayScroll = 16 − 4 = 12, and all width + 4 =
  // 20 columns read blank.
  rasterizeWave(t, 16, 100, 0, 0, nullptr);
  EXPECT_EQ(*t.displayScroll, 12);
  EXPECT_EQ(*t.displayFirstColumn, 0);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(column(t, x), (Words{9999, 9999, 9999, 10000, 10000, 10000}));
}

// The drawing as first built: every intermediate point of a steep step plotted
// in turn. The rasteriser must leave exactly the tables this leaves.
void rasterizePointByPoint(DisplayTables& tables, int width, int height, int g, int v, const float* samples) {
  // Columns up to width + 4 are reset, the same count that blank columns are checked over.
  tables.resetColumns(width + 4);
  const float f = static_cast<float>(width - 1) / static_cast<float>(std::max(g, 1));
  *tables.displayScroll = width - (static_cast<int>(static_cast<float>(v) * f + 0.5f) + 4);
  const int64_t divisor = std::max(g, 1);
  *tables.displayFirstColumn = static_cast<int32_t>((static_cast<int64_t>(width - 1) * v + divisor - 1) / divisor);
  if (g <= 0 || v >= g) return;
  // The point before the window (sample v − 1) is the start of the first segment, so the line
  // enters the window already joined. At v = 0 it is sample 0 itself.
  const int j = std::max(0, v - 1);
  float px = static_cast<float>(j) * f;
  float py = waveRow(samples[j], height);
  for (int i = v; i < g; ++i) {
    const float x = static_cast<float>(i) * f;
    const float y = waveRow(samples[i], height);
    if (i > 0) {
      // d is the larger of the column step and the row step. A segment whose d is above 1 gets
      // int(d) intermediate points, spaced f / d columns and (y − py) / d rows apart. For example,
      // f = 0.1 and a 40-row step give 40 points of one row each.
      const float d = std::max(f, std::fabs(y - py));
      if (d > 1.0f) {
        const float dx = f / d;
        const float dy = (y - py) / d;
        for (int k = 0; k < static_cast<int>(d); ++k) {
          px += dx;
          py += dy;
          tables.plotPoint(px, py);
        }
      }
    }
    tables.plotPoint(x, y);
    // The next segment starts from the exact sample point, not from where the stepping ended.
    px = x;
    py = y;
  }
}

TEST(RasterizeWave, DrawsExactlyWhatPlottingEveryPointDraws) {
  uint32_t seed = 12345;
  auto noise = [&seed] {
    // A linear congruential generator. The top 24 bits, minus 2^23 and divided by 256, give values
    // in [−32768, 32768). The seed is shared, so both rasterisers get the same samples from the
    // one vector.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / 256.0f;  // ±32768
  };
  constexpr double kTwoPi = 6.283185307179586;
  auto tone = [&](double hz, double amplitude) {
    return [=](int i) { return static_cast<float>(amplitude * std::sin(kTwoPi * hz * i / 192000.0)); };
  };
  const std::function<float(int)> kSignals[] = {
      [](int i) { return i % 2 == 0 ? 32768.0f : -32768.0f; },  // every step spans the whole height
      tone(38000.0, 32767.0),  // the strong stereo subcarrier of the test signal
      tone(1000.0, 30000.0),
      [&](int i) { return tone(19000.0, 3000.0)(i) + tone(1000.0, 9000.0)(i) + tone(38000.0, 6000.0)(i) + noise() / 40; },
      [&](int) { return noise(); },
      [](int i) { return (i / 37) % 2 == 0 ? 32768.0f : -32768.0f; },
      [](int i) { return i % 3 == 0 ? -32768.0f : (i % 3 == 1 ? 40000.0f : std::numeric_limits<float>::quiet_NaN()); },
      [](int i) { return static_cast<float>(i % 2000) * 30.0f - 30000.0f; },
  };
  struct Geometry {
    int width, height, window, first;
  } const kGeometries[] = {{2048, 300, 38400, 0}, {2048, 2047, 38400, 5000}, {640, 200, 9600, 1},
                           {2047, 500, 1000, 0},  {100, 1000, 150, 3},       {1, 50, 100, 0}};
  for (std::size_t s = 0; s < std::size(kSignals); ++s) {
    for (const Geometry& geometry : kGeometries) {
      SCOPED_TRACE(testing::Message() << "signal " << s << ", " << geometry.width << "x" << geometry.height << ", window "
                                      << geometry.window << " from " << geometry.first);
      std::vector<float> samples(static_cast<std::size_t>(geometry.window));
      for (int i = 0; i < geometry.window; ++i) samples[static_cast<std::size_t>(i)] = kSignals[s](i);
      DisplayTableStore fastStore(64), referenceStore(64);
      DisplayTables& fast = fastStore.tables();
      DisplayTables& reference = referenceStore.tables();
      rasterizeWave(fast, geometry.width, geometry.height, geometry.window, geometry.first, samples.data());
      rasterizePointByPoint(reference, geometry.width, geometry.height, geometry.window, geometry.first,
                            samples.data());
      EXPECT_EQ(*fast.displayScroll, *reference.displayScroll);
      EXPECT_EQ(*fast.displayFirstColumn, *reference.displayFirstColumn);
      int differing = 0;
      // All layers and columns are compared, not only those the width touches, so writes past the
      // picture would also show up as differences.
      for (int layer = 0; layer < DisplayTables::kLayers; ++layer) {
        for (int x = 0; x < DisplayTables::kColumns; ++x) {
          differing += fast.columnMin[layer][x] != reference.columnMin[layer][x] ? 1 : 0;
          differing += fast.columnMax[layer][x] != reference.columnMax[layer][x] ? 1 : 0;
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

}  // namespace
