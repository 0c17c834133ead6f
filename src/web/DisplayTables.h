#pragma once

#include <cstdint>
#include <memory>

class BlackmanHarris;

// The server's display fields as the renderers see them: the column tables
// the waveform and MPX pictures are drawn into, the footprint table, the
// sample work buffer and the spectrum block. The server owns the storage (one
// set for all worker slots, used under the request mutex only); this record
// only points at it, so the renderers run without a server in tests.
struct DisplayTables {
  static constexpr int kLayers = 4;
  static constexpr int kColumns = 4096;
  static constexpr int32_t kEmptyMin = 9999;  // columnMin, columnLow: nothing marked
  static constexpr int32_t kEmptyMax = 0;     // columnMax, columnHigh: nothing marked

  // Per intensity layer 0 .. 3 and column: the smallest and largest row marked.
  // Layer 0 collects the marks of intensity 0; it is never reset nor sent.
  int32_t (*columnMin)[kColumns] = nullptr;
  int32_t (*columnMax)[kColumns] = nullptr;
  // Marker rows of a column; no display of this system sets them.
  int32_t* columnLow = nullptr;
  int32_t* columnHigh = nullptr;
  int32_t* displayScroll = nullptr;       // columns the client shifts its picture left
  int32_t* displayFirstColumn = nullptr;  // the first column the reply carries
  // [a][b][k]: the layer with which a point a/8 of a row below and b/8 of a
  // column right of its pixel's corner marks footprint cell k: (r, c),
  // (r, c + 1), (r + 1, c), (r + 1, c + 1).
  const uint8_t (*dotLevels)[8][4] = nullptr;
  // Work buffer of the window samples and of the in-place FFT, 64-byte aligned.
  float* waveSamples = nullptr;
  int32_t waveSampleCapacity = 0;  // floats
  BlackmanHarris* spectrum = nullptr;  // may be null: the MPX picture is then empty

  // Sets columns 0 .. count - 1 (held to the tables) of layers 1 .. 3 and the
  // marker rows to their empty values.
  void resetColumns(int count) noexcept;
  // Enters the rows top .. bottom into column at layer: min and max follow them.
  void markSpan(int layer, int column, int32_t top, int32_t bottom) noexcept {
    if (column >= 0 && column < kColumns) enterSpan(layer, column, top, bottom);
  }
  // The same for a column known to lie in 0 .. kColumns - 1.
  void enterSpan(int layer, int column, int32_t top, int32_t bottom) noexcept {
    int32_t& low = columnMin[layer][column];
    int32_t& high = columnMax[layer][column];
    low = top < low ? top : low;
    high = bottom > high ? bottom : high;
  }
  // Enters row into column at layer.
  void mark(int layer, int column, int32_t row) noexcept { markSpan(layer, column, row, row); }
  // The six words of column x as a record carries it, from the bands of
  // layers 1 .. 3.
  void columnWords(int x, uint16_t (&words)[6]) const noexcept;
  // Marks the 2 × 2 footprint of the point (x, y) (columns, rows; both >= 0)
  // with the layers of its sub-pixel position. Inline: the rasteriser plots
  // every sample of a trace.
  void plotPoint(float x, float y) noexcept { plotRun(x, y, static_cast<int32_t>(y)); }
  // Marks what plotting (x, y) and every point of the same column eighth and
  // row eighth down or up to row lastRow would: the footprint cells of the
  // first point, stretched to lastRow.
  void plotRun(float x, float y, int32_t lastRow) noexcept {
    const auto column = static_cast<int>(x);
    const auto row = static_cast<int32_t>(y);
    const auto a = static_cast<int>((y - static_cast<float>(row)) * 8.0f) & 7;
    const auto b = static_cast<int>((x - static_cast<float>(column)) * 8.0f) & 7;
    markFootprint(dotLevels[a][b], column, row, lastRow);
  }
  // Marks the 2 × 2 footprint cells of the points in column at the rows from
  // row to lastRow (either way) with the layers of one footprint table entry.
  void markFootprint(const uint8_t* levels, int column, int32_t row, int32_t lastRow) noexcept {
    const int32_t top = row < lastRow ? row : lastRow;
    const int32_t bottom = row < lastRow ? lastRow : row;
    if (column >= 0 && column + 1 < kColumns) {  // both columns inside: no further checks
      enterSpan(levels[0], column, top, bottom);
      enterSpan(levels[1], column + 1, top, bottom);
      enterSpan(levels[2], column, top + 1, bottom + 1);
      enterSpan(levels[3], column + 1, top + 1, bottom + 1);
      return;
    }
    markSpan(levels[0], column, top, bottom);
    markSpan(levels[1], column + 1, top, bottom);
    markSpan(levels[2], column, top + 1, bottom + 1);
    markSpan(levels[3], column + 1, top + 1, bottom + 1);
  }
};

// Fills a footprint table: for a point a/8 of a row and b/8 of a column into
// its pixel, the bilinear share of each of the four pixels, scaled so that
// the largest share gives about 224 / m^0.75, cut to 207 and divided into
// four layers of 64.
void fillDotLevels(uint8_t (&dotLevels)[8][8][4]) noexcept;

// Storage for one set of display fields, for whoever holds no server (tests,
// benchmarks) and for the server itself. Allocated once; never resized.
class DisplayTableStore {
 public:
  // sampleCapacity: the longest window in samples; the buffer holds two more.
  explicit DisplayTableStore(int32_t sampleCapacity);
  ~DisplayTableStore();
  DisplayTableStore(const DisplayTableStore&) = delete;
  DisplayTableStore& operator=(const DisplayTableStore&) = delete;

  DisplayTables& tables() noexcept { return view; }

 private:
  struct Storage;
  std::unique_ptr<Storage> storage;
  float* samples = nullptr;
  DisplayTables view;
};
