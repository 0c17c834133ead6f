/*
 * Renders one client's waveform picture. It checks the slot and the window length, then takes the
 * slot's lock and lets the PWave accept and align the window. It then copies into waveSamples only
 * the part of the window that must be redrawn and hands it to rasterizeWave. Each refusal on the
 * way ends in blankPicture instead.
 */
#include "web/RenderWaveDisplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "audio/OldSamples.h"
#include "params/PWave.h"
#include "web/DisplayTables.h"
#include "web/RasterizeWave.h"

namespace {

constexpr auto kSlotLockWait = std::chrono::milliseconds(500);
constexpr int32_t kDelayGap = 256;  // samples kept clear of the writer when no delay is asked for

void blankPicture(DisplayTables& tables, int width) noexcept {
  tables.resetColumns(width + 4);
  *tables.displayScroll = 0;
  *tables.displayFirstColumn = 0;
}

}  // namespace

void renderWaveDisplay(DisplayTables& tables, int g, float delay, int width, int height, PWave& wave,
                       bool force) noexcept {
  *tables.displayScroll = 0;
  *tables.displayFirstColumn = 0;
  OldSamples* history = wave.history;
  const int s = wave.guiIndexOffset + g;
  // The slot is g shifted by guiIndexOffset, so a valid g can still fall beyond the slots.
  if (history == nullptr || g < 0 || s >= kGuiIndexCount) {
    blankPicture(tables, width);
    return;
  }
  const auto slot = static_cast<std::size_t>(s);
  const float rate = history->historyRate.load(std::memory_order_acquire);
  const float value = wave.getValue();
  // A negative value is a sample count taken directly; a positive one is scaled by the history
  // rate. For example, -300 gives 300 samples, and 0.01 at rate 48000 gives 480.
  const double span = value < 0.0f ? std::trunc(-static_cast<double>(value)) : std::trunc(value * rate);
  // The negated test also rejects NaN.
  if (!(span >= 0.0 && span <= tables.waveSampleCapacity)) {
    blankPicture(tables, width);
    return;
  }
  const auto windowLength = static_cast<int>(span);

  std::unique_lock<Platform::TimedMutex> lock(wave.clientLocks[slot], std::defer_lock);
  // The lock is held until return, so it covers the copy and the rasterising as well.
  if (!lock.try_lock_for(kSlotLockWait) || !wave.acceptSamples(g, delay, windowLength)) {
    blankPicture(tables, width);
    return;
  }
  wave.alignTrigger(g, delay, windowLength);
  // force passes -1, which leaves kept at 0, so the whole window is redrawn.
  const int advance = force ? -1 : wave.takeDataPosition(g);
  // kept counts the samples already shown in the last picture. For example, window 1000 and
  // advance 100 give kept 900.
  int kept = advance > 0 && advance < windowLength ? windowLength - advance : 0;
  if (wave.isActive()) kept = 0;

  const float perSample = static_cast<float>(width - 1) / static_cast<float>(std::max(windowLength, 1));
  int first = 0;
  // Steps back about three columns of samples. For width 501 and window 1000, perSample is 0.5, so
  // 6 samples are stepped back and first is 894. With width 1, perSample is 0 and first stays 0.
  if (perSample != 0.0f) first = std::max(0, kept - static_cast<int>(3.0f / perSample + 0.5f));

  // The line starts one sample before the first one drawn.
  const int copyFrom = std::max(0, first - 1);
  const float offset = wave.windowOffset[slot];
  int32_t end = history->startPosition[slot].load(std::memory_order_acquire) -
                static_cast<int32_t>(rate * offset + 0.5f);
  // With no offset the end stays kDelayGap samples behind the writer.
  if (offset == 0.0f) end -= kDelayGap;
  SampleStorage* pinned = history->pinStorage(s);
  // Only entries from copyFrom on are rewritten; the earlier entries of waveSamples keep their
  // contents.
  history->copyRecent(pinned, end, tables.waveSamples + copyFrom, windowLength - copyFrom);
  history->unpinStorage(s, pinned);

  rasterizeWave(tables, width, height, windowLength, first, tables.waveSamples);
}
