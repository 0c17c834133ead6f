#include "web/RasterizeWave.h"

#include <algorithm>
#include <cmath>

#include "web/DisplayTables.h"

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

  const int j = std::max(0, v - 1);
  float px = static_cast<float>(j) * f;
  float py = waveRow(samples[j], height);
  for (int i = v; i < g; ++i) {
    const float x = static_cast<float>(i) * f;
    const float y = waveRow(samples[i], height);
    if (i > 0) {
      const float d = std::max(f, std::fabs(y - py));
      if (d > 1.0f) {
        const auto n = static_cast<int>(d);
        const float dx = f / d;
        const float dy = (y - py) / d;
        for (int k = 0; k < n; ++k) {
          px += dx;
          py += dy;
          tables.plotPoint(px, py);
        }
      }
    }
    tables.plotPoint(x, y);
    px = x;
    py = y;
  }
}
