#include "web/RenderMpxSpectrum.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "audio/BlackmanHarris.h"
#include "audio/OldSamples.h"
#include "params/PMpx.h"
#include "platform/RealFft.h"
#include "web/DisplayTables.h"

namespace {

constexpr int32_t kLargestCount = 1 << BlackmanHarris::kMaxOrder;
constexpr int32_t kDelayGap = 256;  // samples kept clear of the writer when no delay is asked for
// Picture heights per unit of ln(level): 1 / (4.5 ln 10) spreads 4.5 decades
// over the picture.
constexpr float kRowsPerLogUnit = 0.09650988f;
// Summed three-bin magnitude that reaches the top row (a full-scale tone).
constexpr float kFullScaleLevel = 1.1e8f;
// Added to every level so that silence takes a finite logarithm.
constexpr float kSilenceFloor = 1.0e-35f;
// No real input reaches 2^32; anything above, and NaN, is plotted as silence.
constexpr float kLargestMagnitude = 4294967296.0f;

float binMagnitude(const float* spectrum, int32_t bin) noexcept {
  const float re = spectrum[2 * bin];
  const float im = spectrum[2 * bin + 1];
  const float m = 0.5f * std::sqrt(re * re + im * im);
  if (!(m >= 0.0f) || m > kLargestMagnitude) return 0.0f;
  return m;
}

}  // namespace

int32_t renderMpxSpectrum(DisplayTables& tables, int g, float delay, int32_t width, int32_t height,
                          PMpx& display) noexcept {
  OldSamples* history = display.history;
  if (history == nullptr || tables.spectrum == nullptr || g < 0 || g >= OldSamples::kClientCount) return 0;
  const float rate = history->historyRate.load(std::memory_order_acquire);
  const float span = display.getValue();
  const auto n = static_cast<int32_t>(span < 0.0f ? -span : span * rate);
  if (n < 2 || n > kLargestCount || !std::has_single_bit(static_cast<uint32_t>(n))) return 0;
  if (static_cast<int64_t>(n) + kDelayGap > history->capacity.load(std::memory_order_acquire)) return 0;
  if (n > tables.waveSampleCapacity) return 0;
  const int order = std::countr_zero(static_cast<uint32_t>(n));
  const RealFftSetup* fft = RealFft::setup(order);
  if (fft == nullptr) return 0;

  tables.resetColumns(width);
  float* ws = tables.waveSamples;

  // Copy the window; the pin keeps the history from swapping its store meanwhile.
  int32_t end = history->startPosition[static_cast<std::size_t>(g)].load(std::memory_order_acquire) -
                static_cast<int32_t>(rate * delay + 0.5f);
  if (delay == 0.0f) end -= kDelayGap;
  SampleStorage* pinned = history->pinStorage(g);
  history->copyRecent(pinned, end, ws, n);  // false while frozen: ws keeps the last copy
  history->unpinStorage(g, pinned);

  // Taper both ends, then transform in place.
  BlackmanHarris& spectrum = *tables.spectrum;
  spectrum.setFftOrder(order);
  const int32_t half = spectrum.taperLength;
  for (int32_t k = 0; k < half; ++k) {
    ws[k] *= spectrum.ramp[k];
    ws[n - 1 - k] *= spectrum.ramp[k];
  }
  fft->forward(ws);

  // Bins up to the display's top frequency, spread over the columns.
  const float f = std::min(0.5f, static_cast<float>(display.topFrequency) / std::max(1.0f, rate));
  const auto bins = static_cast<int32_t>(static_cast<float>(n) * f);
  const int32_t columns = bins < width - 1 ? bins + 1 : width;
  const float step = static_cast<float>(columns - 1) / static_cast<float>(std::max(1, bins));
  if (bins < 1) return columns;

  const auto h = static_cast<float>(height);
  float below2 = 0.0f;
  float below1 = 0.0f;
  float x = 0.0f;
  for (int32_t i = 0; i < bins; ++i) {
    const float m = binMagnitude(ws, i);
    const float p = (below2 + below1 + m) / kFullScaleLevel + kSilenceFloor;
    below2 = below1;
    below1 = m;
    float y = std::clamp(-kRowsPerLogUnit * std::log(p), 0.0f, 2.0f) * h;
    y = std::min(h - 1.1f, y);
    if (i > 0) x += step;
    tables.plotPoint(x, y);
  }
  return columns;
}
