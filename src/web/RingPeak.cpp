/*
 * Finds the loudest recent sample in a shared history ring, pinning its storage for client g and
 * unpinning it before returning.
 */
#include "web/RingPeak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/OldSamples.h"

float ringPeak(OldSamples* history, GuiIndex g, int count, float referenceRate) {
  if (history == nullptr || count <= 0) return 0.0f;
  SampleStorage* pinned = history->pinStorage(g);
  if (pinned == nullptr) return 0.0f;
  const int32_t length = std::min(history->capacity.load(), pinned->length);
  float peak = 0.0f;
  if (length > 0) {
    // Rounded to nearest: 44100 over 48000 gives 0.919 + 0.5, truncated to 1; 96000 over 48000
    // gives 2.
    const auto stride = static_cast<int64_t>(std::trunc(history->historyRate.load() / referenceRate + 0.5f));
    int64_t position = int64_t{history->publishedPosition.load()} - int64_t{count} * stride - 256;
    // % keeps the sign, so -300 with length 1000 becomes 700 on the next line.
    position %= length;
    if (position < 0) position += length;
    for (int i = 0; i < count; ++i) {
      const float magnitude = std::fabs(pinned->load(static_cast<int32_t>(position)));
      // Written so that a NaN peak is replaced by the next magnitude.
      if (!(peak > magnitude)) peak = magnitude;
      if (++position == length) position = 0;
    }
  }
  history->unpinStorage(g, pinned);
  return peak;
}
