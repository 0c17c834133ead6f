#pragma once

#include <cstdint>

// Bin layout of the coarse magnitude histogram for one rate value: bins 0 to T
// are one magnitude wide, the widths then grow as 2, 3, 5, 8, ...; the bin that
// reaches magnitude 254 is the last and is cut there, but keeps its nominal
// width (the tree step divides by it).
struct HuffmanBinLayout {
  static constexpr uint32_t kMaxBins = 255;

  uint32_t threshold = 2;           // T
  uint32_t count = 0;               // number of bins
  uint32_t first[kMaxBins] = {};    // first magnitude of each bin
  uint32_t width[kMaxBins + 1] = {};  // nominal widths; one entry past the last bin

  // I = max(rate, 0) / 64, T = max(2, I - min(I, 2)).
  void compute(int32_t rate) noexcept;
};
