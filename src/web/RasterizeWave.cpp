#include "web/RasterizeWave.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "web/DisplayTables.h"

namespace {

using Lanes = int16_t __attribute__((vector_size(16)));

// Added to a lane that no cell of a footprint reaches: far beyond any row.
constexpr int16_t kFar = 0x4000;
// Rows within which a mark's lanes hold without overflow.
constexpr int32_t kLaneRows = 0x1000;

// Collects the marks of the rasteriser for one column and the one to its
// right, then enters them into the tables at once: marks only ever widen a
// column's rows, so their union is all that counts. Lanes 0 .. 3 hold layers
// 0 .. 3 of the column, lanes 4 .. 7 those of the column to its right. The
// trace moves left to right, so a column is entered about once.
class ColumnMarks {
 public:
  explicit ColumnMarks(DisplayTables& tables) noexcept : tables(tables) {
    for (int a = 0; a < 8; ++a) {
      for (int b = 0; b < 8; ++b) {
        const uint8_t* levels = tables.dotLevels[a][b];
        Lanes& toTop = topOffsets[a][b];
        Lanes& toBottom = bottomOffsets[a][b];
        for (int lane = 0; lane < 8; ++lane) {
          const int layer = lane & 3;
          const int cell = lane >> 2;  // footprint cells cell and cell + 2 lie in this lane's column
          const bool upper = levels[cell] == layer;
          const bool lower = levels[cell + 2] == layer;
          toTop[lane] = upper ? 0 : lower ? 1 : kFar;
          toBottom[lane] = lower ? 1 : upper ? 0 : -kFar;
        }
      }
    }
  }
  ~ColumnMarks() { flush(); }
  ColumnMarks(const ColumnMarks&) = delete;
  ColumnMarks& operator=(const ColumnMarks&) = delete;

  // As DisplayTables::plotPoint.
  void plotPoint(float x, float y) noexcept {
    const auto column = static_cast<int>(x);
    const auto row = static_cast<int32_t>(y);
    const auto a = static_cast<int>((y - static_cast<float>(row)) * 8.0f) & 7;
    const auto b = static_cast<int>((x - static_cast<float>(column)) * 8.0f) & 7;
    markFootprint(a, b, column, row, row);
  }
  // As DisplayTables::markFootprint with the footprint entry dotLevels[a][b].
  void markFootprint(int a, int b, int column, int32_t row, int32_t lastRow) noexcept {
    const int32_t top = row < lastRow ? row : lastRow;
    const int32_t bottom = row < lastRow ? lastRow : row;
    if (top < -kLaneRows || bottom > kLaneRows) {
      tables.markFootprint(tables.dotLevels[a][b], column, row, lastRow);
      return;
    }
    if (column != current) {
      flush();
      current = column;
    }
    const Lanes tops = static_cast<int16_t>(top) + topOffsets[a][b];
    const Lanes bottoms = static_cast<int16_t>(bottom) + bottomOffsets[a][b];
    lows = tops < lows ? tops : lows;
    highs = bottoms > highs ? bottoms : highs;
  }

 private:
  void flush() noexcept {
    for (int lane = 0; lane < 8; ++lane) {
      if (lows[lane] < kFar - kLaneRows) tables.markSpan(lane & 3, current + (lane >> 2), lows[lane], highs[lane]);
    }
    lows = kEmptyLows;
    highs = kEmptyHighs;
  }

  static constexpr Lanes kEmptyLows = {kFar, kFar, kFar, kFar, kFar, kFar, kFar, kFar};
  static constexpr Lanes kEmptyHighs = {-kFar, -kFar, -kFar, -kFar, -kFar, -kFar, -kFar, -kFar};
  DisplayTables& tables;
  int current = 0;
  Lanes lows = kEmptyLows;
  Lanes highs = kEmptyHighs;
  Lanes topOffsets[8][8];
  Lanes bottomOffsets[8][8];
};

// Steps shorter than this are drawn point by point.
constexpr int kShortStep = 3;

// 2^e as a float, for e in -126 .. 127.
float powerOfTwo(int e) noexcept { return std::bit_cast<float>(static_cast<uint32_t>(e + 127) << 23); }

// How many rows py (>= 1) can move by ±1 (the sign of dy) with every point
// exact: on the way up to the end of its octave, on the way down to 0 .. 1.
int64_t rowRoom(float py, float dy) noexcept {
  const int yExponent = static_cast<int>(std::bit_cast<uint32_t>(py) >> 23) - 127;
  return static_cast<int64_t>(dy > 0.0f ? powerOfTwo(yExponent + 1) - py : py);
}

// Points j = 1 .. count of a steep step from (px, py) lie exactly at x = (x0 +
// j × step) × 2^(e - 23), y = py ± j.
struct ExactPoints {
  int count = 0;  // 0: the next point must come from the additions themselves
  int e = 0;
  int64_t x0 = 0, step = 0;
};

// How many of the next `limit` points of a steep step (dy = ±1) follow in
// closed form from (px, py). Within the octave [2^e, 2^(e+1)) of px, floats
// are the multiples of one unit 2^(e - 23), so px + dx rounds to px plus a
// fixed number of units, unless dx is an odd multiple of half a unit; py ± 1
// is exact while py stays at or above 1 and, on the way up, within its
// octave. The last point stays two units below the end of px's octave.
ExactPoints exactPoints(float px, float py, float dx, float dy, int limit) noexcept {
  constexpr int64_t kUnitsEnd = (int64_t{1} << 24) - 2;
  ExactPoints p;
  const uint32_t bits = std::bit_cast<uint32_t>(px);
  const int e = static_cast<int>(bits >> 23) - 127;
  if (py < 1.0f || e < -40 || e > 20) return p;  // also px at zero: no octave
  const double units = static_cast<double>(dx) * static_cast<double>(powerOfTwo(23 - e));
  if (!(units < 1e9)) return p;
  p.e = e;
  p.x0 = static_cast<int64_t>((bits & 0x007FFFFFu) | 0x00800000u);
  p.step = static_cast<int64_t>(units);
  const double rest = units - static_cast<double>(p.step);
  if (rest == 0.5 || p.x0 > kUnitsEnd) return p;
  p.step += rest > 0.5 ? 1 : 0;
  int64_t count = limit;
  if (p.step > 0 && p.x0 + count * p.step > kUnitsEnd) count = (kUnitsEnd - p.x0) / p.step;
  p.count = static_cast<int>(std::min(count, rowRoom(py, dy)));
  return p;
}

// Whether the n points a steep step adds from px (>= 0) by dx (>= 0) all stay
// in px's eighth of a column. Each addition rounds up by at most half a unit
// of the eighth's end, so the sum's bound, checked with room to spare in
// double, holds the last point below that end.
bool staysInEighth(float px, float dx, int n) noexcept {
  const float end = static_cast<float>(static_cast<int>(px * 8.0f) + 1) * 0.125f;
  const auto halfUnit = static_cast<double>(powerOfTwo(static_cast<int>(std::bit_cast<uint32_t>(end) >> 23) - 151));
  return static_cast<double>(px) + n * (static_cast<double>(dx) + halfUnit) + 2.0 * halfUnit <
         static_cast<double>(end);
}

// Draws the n points of a steep step (dy = ±1) from (px, py) by (dx, dy) into
// the marks, exactly as adding and plotting point by point would; with
// `withStart` the start point (px, py) is drawn as well. Points that share a
// column, a column eighth and a row eighth mark the same footprint cells with
// the same layers, and their rows run one way; so each such run is entered at
// once, its first point's footprint stretched to its last point's row. Along
// exact points the row eighth stays, and a run ends where x crosses an eighth
// of a column; a step within one eighth is a single run.
void drawSteepStep(ColumnMarks& marks, float px, float py, float dx, float dy, int n, bool withStart) noexcept {
  const int rowStep = dy > 0.0f ? 1 : -1;
  if (py >= 1.0f && n <= rowRoom(py, dy) && staysInEighth(px, dx, n)) {
    const auto row = static_cast<int32_t>(py);
    const auto eighth = static_cast<int>(px * 8.0f);
    marks.markFootprint(static_cast<int>((py - static_cast<float>(row)) * 8.0f) & 7, eighth & 7, eighth >> 3,
                        withStart ? row : row + rowStep, row + n * rowStep);
    return;
  }
  for (int done = 0; done < n;) {
    const ExactPoints p = exactPoints(px, py, dx, dy, n - done);
    const int m = p.count;
    if (m == 0) {
      if (withStart) marks.plotPoint(px, py);
      withStart = false;
      px += dx;
      py += dy;
      marks.plotPoint(px, py);
      ++done;
      continue;
    }
    // The row eighth of every point; x in eighths of a column is (x0 + j × step) >> shift.
    const auto row = static_cast<int32_t>(py);
    const int rowEighth = static_cast<int>((py - static_cast<float>(row)) * 8.0f) & 7;
    const int shift = 20 - p.e;
    for (int first = withStart ? 0 : 1; first <= m;) {
      const int64_t eighth = (p.x0 + first * p.step) >> shift;
      int last = m;
      if (((p.x0 + m * p.step) >> shift) != eighth) {
        last = static_cast<int>((((eighth + 1) << shift) - 1 - p.x0) / p.step);
      }
      marks.markFootprint(rowEighth, static_cast<int>(eighth & 7), static_cast<int>(eighth >> 3),
                          row + first * rowStep, row + last * rowStep);
      first = last + 1;
    }
    px = static_cast<float>(p.x0 + m * p.step) * powerOfTwo(p.e - 23);
    py += static_cast<float>(m) * dy;
    done += m;
    withStart = false;
  }
}

}  // namespace

float waveRow(float sample, int height) noexcept {
  const int margin = height / 7;
  const int inner = height - 2 * margin;
  const int centre = margin + (inner - 1) / 2;
  const float scale = static_cast<float>(inner - 1) / 65536.0f;
  float y = static_cast<float>(centre) - sample * scale;
  if (!(y > -400000.0f && y < 400000.0f)) return static_cast<float>(height / 2);
  y = std::min(y, static_cast<float>(height - 2));
  return std::max(y, 0.0f);
}

void rasterizeWave(DisplayTables& tables, int width, int height, int windowLength, int firstSample,
                   const float* samples) noexcept {
  const int g = windowLength;
  const int v = firstSample;
  tables.resetColumns(width + 4);
  const float f = static_cast<float>(width - 1) / static_cast<float>(std::max(g, 1));
  *tables.displayScroll = width - (static_cast<int>(static_cast<float>(v) * f + 0.5f) + 4);
  const int64_t divisor = std::max(g, 1);
  *tables.displayFirstColumn = static_cast<int32_t>((static_cast<int64_t>(width - 1) * v + divisor - 1) / divisor);
  if (g <= 0 || v >= g) return;
  ColumnMarks marks(tables);

  const int j = std::max(0, v - 1);
  float px = static_cast<float>(j) * f;
  float py = waveRow(samples[j], height);
  // Each sample's own point is drawn with the step that follows it: a steep
  // step takes it into its first run. Marks only ever widen a column's rows,
  // so the order of drawing does not matter.
  bool pending = false;
  for (int i = v; i < g; ++i) {
    const float x = static_cast<float>(i) * f;
    const float y = waveRow(samples[i], height);
    if (i > 0) {
      const float d = std::max(f, std::fabs(y - py));
      if (d > 1.0f) {
        const auto n = static_cast<int>(d);
        const float dx = f / d;
        // (y - py) / d, which is ±1 whenever d is the distance itself.
        const float dy = std::fabs(y - py) >= f ? std::copysign(1.0f, y - py) : (y - py) / d;
        if (n >= kShortStep && (dy == 1.0f || dy == -1.0f)) {
          drawSteepStep(marks, px, py, dx, dy, n, pending);
          pending = false;
        } else {
          if (pending) marks.plotPoint(px, py);
          pending = false;
          for (int k = 0; k < n; ++k) {
            px += dx;
            py += dy;
            marks.plotPoint(px, py);
          }
        }
      }
    }
    if (pending) marks.plotPoint(px, py);
    px = x;
    py = y;
    pending = true;
  }
  if (pending) marks.plotPoint(px, py);
}
