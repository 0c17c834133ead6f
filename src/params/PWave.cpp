/*
 * Drives a waveform or spectrum window over a shared ring of samples in OldSamples; the value is
 * the window length, seconds when positive and a sample count when negative. A wave built with a
 * leader reads the leader's value, zoom and window offset instead of its own. Client g uses slot g
 * + guiIndexOffset in the per-client arrays here and in the history: alignTrigger places the
 * window and adds how far its end moved to newSamples, takeDataPosition collects that count, and
 * hasNewData decides whether client g gets a new picture. acceptSamples asks the history for
 * enough ring capacity.
 */
#include "params/PWave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/OldSamples.h"

namespace {

// A position brought into 0 .. length - 1, for any distance.
int32_t reduce(int64_t position, int32_t length) {
  // Example: reduce(-3, 10) gives 7 and reduce(23, 10) gives 3; a zero or negative length gives 0.
  if (length <= 0) return 0;
  const int64_t r = position % length;
  return static_cast<int32_t>(r < 0 ? r + length : r);
}

float limitWindow(float seconds) {
  if (seconds < 0.0025f) return 0.0025f;
  if (seconds > 10.0f) return 10.0f;
  return seconds;  // NaN passes and is refused by setValue
}

}  // namespace

PWave::PWave(ApplicationRoot* owner, char* guiTextBuffers, int id, OldSamples* history, PWave* leader,
             float defaultValue, bool triggerEnabled, bool fixedLookback, int guiIndexOffset,
             const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name)
    : ValueParam<float>(owner, guiTextBuffers, id, ParamType::kWave, LabelRecord(), keys, section, name),
      history(history),
      triggerEnabled(triggerEnabled),
      fixedLookback(fixedLookback),
      leader(leader),
      guiIndexOffset(guiIndexOffset) {
  heightPercent = 100;
  value = defaultValue;
  this->defaultValue = defaultValue;
  userValue = defaultValue;
  // Only a named wave is saved and kept in presets.
  const bool named = name.effective()[0] != '\0';
  saveable = named;
  presetFlag = named;
  lastDataPosition.fill(-1);
  lastValue.fill(-1.0f);
  for (auto& f : newDataFlag) f.store(false, std::memory_order_relaxed);
  for (auto& c : followerCountdown) c.store(0, std::memory_order_relaxed);
  // All valueChanged flags start set, so the first takeDataPosition returns -1.
  for (auto& f : valueChanged) f.store(true, std::memory_order_relaxed);
}

// Each zoom step scales the span by 31/30; k = 30 gives about 2.67.
float waveZoomFactor(int k) { return std::pow(31.0f / 30.0f, static_cast<float>(k)); }

bool PWave::zoomBy(float factor) {
  // The spectrum display never zooms.
  if (typeCode == ParamType::kMpx) return false;
  // Zooming a follower zooms its leader instead.
  const bool changedNow = leader != nullptr ? leader->zoomBy(factor) : applyZoom(factor);
  if (changedNow) valueChanged[0].store(true);
  return changedNow;
}

bool PWave::applyZoom(float factor) {
  float span = value * factor;
  // Also turns a NaN span into 10.
  if (!(span < 10.0f)) span = 10.0f;
  // Spans between 4.9 and 5.1 are moved to 6.4, so one step up from 4.8 (4.96) lands on 6.4.
  if (span > 4.9f && span < 5.1f) span = 6.4f;
  if (span < 0.0025f) span = 0.0025f;
  return setFloatAndTrigger(span);
}

float PWave::getValue() const { return leader != nullptr ? leader->getValue() : value; }

bool PWave::setValue(float v) {
  if (!std::isfinite(v)) return false;
  return ValueParam<float>::setValue(v);
}

std::string PWave::valueText(int) const {
  if (!saveable) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

std::string PWave::displayText() const {
  char text[8];
  std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value));
  return text;
}

// atof gives 0 for unreadable text, which the limit raises to 0.0025 s.
float PWave::parseText(int, const char* text) { return limitWindow(static_cast<float>(std::atof(text))); }

// x is taken as 1024 seconds per unit before the same limit, so any x above about 0.0098 gives the
// 10 s maximum.
float PWave::fromNormalized(int, float x) const { return limitWindow(x * 1024.0f); }

bool PWave::hasNewData(GuiIndex g, int) {
  const int h = g + guiIndexOffset;
  // A client whose slot lies outside the arrays is always told there is new data.
  if (g < 0 || h >= kGuiIndexCount) return true;
  const auto slot = static_cast<std::size_t>(h);
  bool result = false;
  const int leaderIndex = leader != nullptr ? g + leader->guiIndexOffset : -1;
  // A leader that measured within its last three queries for this client is reused: each follower
  // query takes one from the countdown and copies the leader's flag instead of measuring again.
  if (leader != nullptr && leaderIndex < kGuiIndexCount &&
      leader->followerCountdown[static_cast<std::size_t>(leaderIndex)].load(std::memory_order_acquire) > 0) {
    leader->followerCountdown[static_cast<std::size_t>(leaderIndex)].fetch_sub(1, std::memory_order_acq_rel);
    result = leader->newDataFlag[static_cast<std::size_t>(leaderIndex)].load(std::memory_order_acquire);
  } else if (history != nullptr) {
    const int32_t w = history->startPosition[slot].load(std::memory_order_acquire);
    // d is how far the start position moved since the last picture, wrapped by the ring capacity.
    int64_t d = static_cast<int64_t>(w) - lastDataPosition[slot];
    if (d < 0) d += history->capacity.load(std::memory_order_acquire);
    const float rate = history->historyRate.load(std::memory_order_acquire);
    const float window = std::fmin(std::fabs(getValue()), 0.03333f);
    // At 48000 samples per second a 0.01 s window needs more than 480 new samples; any window from
    // 0.03333 s on needs more than about 1600.
    const auto threshold = static_cast<int64_t>(window * rate);
    result = d > threshold;
    // lastDataPosition moves only when a picture is due, so small moves add up over calls.
    if (result) lastDataPosition[slot] = w;
    newDataFlag[slot].store(result, std::memory_order_release);
    followerCountdown[slot].store(3, std::memory_order_release);
  }
  const float v = getValue();
  // NaN compares unequal to everything, so it is tested apart; a changed value always forces a
  // picture and sets both valueChanged flags.
  if (v != lastValue[slot] || std::isnan(v) || std::isnan(lastValue[slot])) {
    lastValue[slot] = v;
    valueChanged[0].store(true, std::memory_order_release);
    valueChanged[1].store(true, std::memory_order_release);
    result = true;
  }
  // Marks only client h.
  if (result) markChanged(h);
  return true;
}

bool PWave::acceptSamples(GuiIndex, float seconds, int samples) {
  if (history == nullptr) return false;
  const float rate = history->historyRate.load(std::memory_order_acquire);
  const float perSecond = std::fmax(1.0f, rate);
  // The extent is the window's samples plus 65536 times history->interpolation, plus a look-back
  // of rate × seconds for windows of at most 0.1 s; 4800 samples at 48000 per second is exactly
  // 0.1 s and still gets it.
  int64_t extent = static_cast<int64_t>(samples) + 65536LL * history->interpolation;
  if (static_cast<float>(samples) / perSecond <= 0.1f && std::isfinite(seconds)) {
    extent += static_cast<int64_t>(rate * seconds);
  }
  if (extent > INT32_MAX) extent = INT32_MAX;
  const auto wanted = static_cast<int32_t>(extent);
  int32_t old = history->requestedCapacity.load(std::memory_order_acquire);
  // The compare-exchange loop only raises requestedCapacity: a smaller request leaves a larger one
  // from another client in place, and a failed exchange reloads old and tries again.
  while (old < wanted &&
         !history->requestedCapacity.compare_exchange_weak(old, wanted, std::memory_order_acq_rel)) {
  }
  // True only when the present capacity already covers the extent.
  return extent <= history->capacity.load(std::memory_order_acquire);
}

int PWave::takeDataPosition(GuiIndex g) {
  const int h = g + guiIndexOffset;
  if (g < 0 || h >= kGuiIndexCount || history == nullptr) return -1;
  // Taking the count resets it to 0 for the next alignTrigger.
  const int32_t count = history->newSamples[static_cast<std::size_t>(h)].exchange(0, std::memory_order_acq_rel);
  // A value change since the last take discards the count and returns -1, as does a count of -1
  // that alignTrigger left after a jump.
  if (valueChanged[0].exchange(false, std::memory_order_acq_rel)) return -1;
  if (count <= 0) return -1;
  const float rate = history->historyRate.load(std::memory_order_acquire);
  const float c = static_cast<float>(count);
  // For a rate of 1 or more this rounds back to count; below 1 it scales count by the rate.
  return static_cast<int>((c / std::fmax(1.0f, rate)) * rate + 0.5f);
}

bool PWave::isActive() const {
  if (leader != nullptr) return leader->isActive();
  if (!triggerEnabled || history == nullptr) return false;
  const float rate = history->historyRate.load(std::memory_order_acquire);
  // For example 0.01 s at 48000 per second is 480 samples, and a value of -8192 is 8192 samples.
  const float samples = value < 0.0f ? std::trunc(-value) : std::trunc(value * rate);
  // Windows longer than 0.1 s are never active.
  if (samples / std::fmax(1.0f, rate) > 0.1f) return false;
  return value <= liveThreshold;
}

void PWave::alignTrigger(GuiIndex g, float delay, int windowLength) {
  const int s = g + guiIndexOffset;
  if (history == nullptr || g < 0 || s >= kGuiIndexCount) return;
  const auto slot = static_cast<std::size_t>(s);
  OldSamples& h = *history;
  // The offset is reset first, so the early return for a zero window leaves it at 0.
  windowOffset[slot] = 0.0f;
  const float rate = h.historyRate.load(std::memory_order_acquire);
  const float perSecond = std::fmax(1.0f, rate);
  const int32_t end = h.startPosition[slot].load(std::memory_order_acquire);
  int32_t distance = 0;  // samples from the window's end to the captured end
  SampleStorage* pinned = nullptr;
  int32_t n = h.capacity.load(std::memory_order_acquire);

  if (leader != nullptr) {
    const int leaderSlot = g + leader->guiIndexOffset;
    if (leaderSlot < kGuiIndexCount) windowOffset[slot] = leader->windowOffset[static_cast<std::size_t>(leaderSlot)];
    // A follower turns the leader's offset in seconds into samples; it neither pins storage nor
    // searches.
    distance = static_cast<int32_t>(windowOffset[slot] * perSecond);
  } else {
    const int g32 = windowLength;
    // A zero window length returns before pinning, so there is nothing to unpin.
    if (g32 == 0) return;
    pinned = h.pinStorage(s);
    // n is the ring length of the pinned storage and is used for all wrapping below.
    n = h.ringLength(pinned);
    if (static_cast<float>(g32) / perSecond > 0.1f) {
      // Windows over 0.1 s get no trigger: the level is reset and distance stays 0, so the window
      // ends at the captured end.
      h.triggerLevel[slot] = 0.0f;
    } else {
      const float lookBack = fixedLookback ? 0.1f : delay;
      int32_t t = h.triggerPosition[slot];
      // The search starts a quarter window after the last trigger position t.
      int32_t u = reduce(static_cast<int64_t>(t) + g32 / 4, n);
      const int64_t lb = std::max<int64_t>(static_cast<int64_t>(lookBack * rate), g32);
      // The search stops lb + 256 samples before the captured end, lb being at least one window.
      const int32_t e = reduce(static_cast<int64_t>(end) - lb - 256, n);
      // k = 0.0234375 for a 2400-sample window; windows of 225 samples or fewer get the 0.25 cap.
      const float k = std::fmin(0.25f, (2400.0f / static_cast<float>(g32)) * 0.0234375f);
      // If e lies more than half the ring past u, the stored position is taken as stale: t and u
      // jump to e, leaving nothing to search and best at e.
      if (reduce(static_cast<int64_t>(e) - u, n) > n / 2) t = u = e;
      int32_t best = t;
      float level = h.triggerLevel[slot];
      // The search runs only while the value is below liveThreshold; otherwise best stays at t.
      if (getValue() < liveThreshold && n > 0) {
        const SampleStorage& ring = *pinned;
        // The stretch t .. u only warms up the smoothed level before the search.
        for (int32_t p = t; p != u; p = p + 1 == n ? 0 : p + 1) level = level * (1.0f - k) + ring.load(p) * k;
        float bestLevel = 0.0f;
        for (int32_t p = u; p != e; p = p + 1 == n ? 0 : p + 1) {
          level = level * (1.0f - k) + ring.load(p) * k;
          // >= keeps the latest of equal maxima.
          if (level >= bestLevel) {
            best = p;
            bestLevel = level;
          }
        }
      }
      // The next call resumes where this search stopped, carrying the level on.
      h.triggerPosition[slot] = e;
      h.triggerLevel[slot] = level;
      // The window end is placed half a window after best, so best sits in the window's middle; a
      // negative distance wraps into the ring.
      distance = end - (g32 / 2 + best);
      if (distance < 0) distance = reduce(distance, n);
    }
  }

  // Advance bookkeeping: how far client s's window end moved since the last look.
  const int32_t written = h.writePosition.load(std::memory_order_acquire);
  // Samples written since the last poll, adding n for each wrap reported; the exchange consumes
  // the wrap count.
  const int64_t advance = static_cast<int64_t>(written) - h.lastPollPosition +
                          static_cast<int64_t>(h.wrapCount.exchange(0, std::memory_order_acq_rel)) * n;
  h.lastPollPosition = written;
  auto& advanceCount = h.newSamples[slot];
  // A jump of more than half the ring marks the count -1 and forgets the previous window end.
  if (advance > n / 2) {
    h.previousStart[slot] = -1;
    advanceCount.store(-1, std::memory_order_release);
  } else {
    // q is where this window ends and d how far it moved since the last call, wrapped by n.
    const int32_t q = end - distance;
    int32_t d = q - h.previousStart[slot];
    h.previousStart[slot] = q;
    if (d < 0) d += n;
    const int32_t sofar = advanceCount.load(std::memory_order_acquire);
    // Once -1, the count stays -1 until takeDataPosition swaps it to 0.
    advanceCount.store(q < 0 || d < 0 || sofar < 0 ? -1 : sofar + d, std::memory_order_release);
  }

  if (leader == nullptr) {
    // Only the leader pinned storage; its offset is kept in seconds for followers to copy.
    h.unpinStorage(s, pinned);
    windowOffset[slot] = static_cast<float>(distance) / perSecond;
  }
}
