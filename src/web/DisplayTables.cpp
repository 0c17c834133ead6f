/*
 * Builds and resets the display tables the renderers draw into. DisplayTableStore allocates one
 * Storage block and one aligned sample buffer, and fills the footprint table once. It points its
 * DisplayTables view at them, so renderers hold only pointers. resetColumns clears layers 1 to 3
 * between pictures, and columnWords reads those layers back per column.
 */
#include "web/DisplayTables.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "web/TraceColumn.h"

void DisplayTables::resetColumns(int count) noexcept {
  // Held to 0 .. kColumns: a count of 5000 resets 4096 columns, a negative count resets none.
  // Layer 0 is skipped, so its marks gather across resets.
  const int n = std::clamp(count, 0, kColumns);
  for (int layer = 1; layer < kLayers; ++layer) {
    std::fill(columnMin[layer], columnMin[layer] + n, kEmptyMin);
    std::fill(columnMax[layer], columnMax[layer] + n, kEmptyMax);
  }
  std::fill(columnLow, columnLow + n, kEmptyMin);
  std::fill(columnHigh, columnHigh + n, kEmptyMax);
}

void fillDotLevels(uint8_t (&dotLevels)[8][8][4]) noexcept {
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      // Worked case a = b = 4: t = u = 0.5, each share is 0.25, m = 0.25, s = 224 / 0.354 ≈ 634,
      // and each w·s ≈ 158 gives level 158 / 64 = 2 in all four cells. For a = b = 0, cell 0 gets
      // min(224, 207) / 64 = 3 and the others 0.
      const float t = static_cast<float>(a) * 0.125f;
      const float u = static_cast<float>(b) * 0.125f;
      const float w[4] = {(1.0f - t) * (1.0f - u), (1.0f - t) * u, t * (1.0f - u), t * u};
      const float m = std::max(std::max(w[0], w[1]), std::max(w[2], w[3]));
      const float s = 224.0f / std::pow(m, 0.75f);
      for (int k = 0; k < 4; ++k) {
        const int level = std::min(static_cast<int>(w[k] * s), 207) / 64;
        dotLevels[a][b][k] = static_cast<uint8_t>(level);
      }
    }
  }
}

struct DisplayTableStore::Storage {
  int32_t columnMin[DisplayTables::kLayers][DisplayTables::kColumns];
  int32_t columnMax[DisplayTables::kLayers][DisplayTables::kColumns];
  int32_t columnLow[DisplayTables::kColumns];
  int32_t columnHigh[DisplayTables::kColumns];
  int32_t displayScroll = 0;
  int32_t displayFirstColumn = 0;
  uint8_t dotLevels[8][8][4];
};

namespace {
constexpr std::align_val_t kSampleAlignment{64};
}  // namespace

DisplayTableStore::DisplayTableStore(int32_t sampleCapacity) : storage(std::make_unique<Storage>()) {
  // A negative capacity counts as zero, so at least the two extra floats are allocated and zeroed.
  const auto floats = static_cast<std::size_t>(std::max(sampleCapacity, 0)) + 2;
  samples = static_cast<float*>(::operator new(floats * sizeof(float), kSampleAlignment));
  std::fill(samples, samples + floats, 0.0f);
  fillDotLevels(storage->dotLevels);
  view.columnMin = storage->columnMin;
  view.columnMax = storage->columnMax;
  view.columnLow = storage->columnLow;
  view.columnHigh = storage->columnHigh;
  view.displayScroll = &storage->displayScroll;
  view.displayFirstColumn = &storage->displayFirstColumn;
  view.dotLevels = storage->dotLevels;
  view.waveSamples = samples;
  view.waveSampleCapacity = std::max(sampleCapacity, 0);
  // Every layer empty, layer 0 included: the server's start fills them so.
  std::fill(&storage->columnMin[0][0], &storage->columnMin[0][0] + DisplayTables::kLayers * DisplayTables::kColumns,
            DisplayTables::kEmptyMin);
  std::fill(&storage->columnMax[0][0], &storage->columnMax[0][0] + DisplayTables::kLayers * DisplayTables::kColumns,
            DisplayTables::kEmptyMax);
  view.resetColumns(DisplayTables::kColumns);
}

DisplayTableStore::~DisplayTableStore() { ::operator delete(samples, kSampleAlignment); }

void DisplayTables::columnWords(int x, uint16_t (&words)[6]) const noexcept {
  int32_t top[3], bottom[3];
  for (int layer = 1; layer <= 3; ++layer) {
    top[layer - 1] = columnMin[layer][x];
    bottom[layer - 1] = columnMax[layer][x];
  }
  encodeTraceColumn(top, bottom, words);
}
