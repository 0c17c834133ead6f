#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "params/ValueParam.h"
#include "platform/TimedMutex.h"

class OldSamples;

// The window factor of k zoom steps: 1.0333333^k in single precision.
float waveZoomFactor(int k);

// A live display bound to one sample history. Its value is the display window
// in seconds (a negative value is a length in samples), a zoom that clients may
// change. Per client it decides whether enough new samples arrived to send an
// update, so display data go out at a bounded rate.
//
// Threads: hasNewData, acceptSamples and takeDataPosition run on web workers,
// one client per GuiIndex at a time; the history's positions are read without a
// lock (a stale one only delays an update).
class PWave : public ValueParam<float> {
 public:
  // history may be null (no display data). leader: the display whose decisions
  // and value this one follows. guiIndexOffset 1 serves a client's second
  // GuiIndex. The parameter is saveable and a preset parameter only with a name.
  PWave(ApplicationRoot* owner, char* guiTextBuffers, int id, OldSamples* history, PWave* leader,
        float defaultValue, bool triggerEnabled, bool fixedLookback, int guiIndexOffset, const IniKeyRecord& keys,
        const NameRecord& section, const NameRecord& name);

  float getValue() const override;
  // Refuses NaN and infinities.
  bool setValue(float v) override;
  std::string valueText(int valueIndex) const override;  // "%f"; empty when not saved
  std::string displayText() const override;              // "%.5f", at most 7 characters
  // The text as a number, limited to 0.0025 .. 10.
  float parseText(int valueIndex, const char* text) override;
  float normalizedValue(int /*valueIndex*/) const override { return value / 1024.0f; }
  float fromNormalized(int valueIndex, float x) const override;
  bool isChoiceLike() const override { return typeCode == 21 || typeCode == 23 || typeCode == 52; }
  bool equals(const float& a, const float& b) const override { return a == b; }
  void storeValue(float* place, const float& x) override { *place = x; }

  // Marks client g changed when new data are due or its window changed; always
  // answers true.
  bool hasNewData(GuiIndex g, int unused) override;
  // Records the extent a display needs in the history (raising its requested
  // capacity); false while the history is shorter than that.
  virtual bool acceptSamples(GuiIndex g, float seconds, int samples);
  // Takes client g's count of new samples: -1 to start over (after a window
  // change, or when none is known), else the count rounded to whole samples.
  virtual int takeDataPosition(GuiIndex g);
  // Whether the display may run as a live scope.
  virtual bool isActive() const;
  // Chooses where client g's window of windowLength samples ends: 256 samples
  // before the client's captured end for spans above 0.1 s; for shorter spans
  // g/2 samples after a trigger point, found (below liveThreshold) as the
  // largest smoothed value since the previous search. A follower copies its
  // leader's offset. Sets windowOffset[s] (seconds) and the advance count that
  // takeDataPosition takes. delay: look-back in seconds unless fixedLookback.
  // The caller keeps s = guiIndexOffset + g within 0 .. 30.
  void alignTrigger(GuiIndex g, float delay, int windowLength);

  // A client's zoom: multiplies the window by factor, through the leader when
  // there is one; on a change marks this display's reset pending. The MPX
  // display has no zoom. True when a window changed.
  bool zoomBy(float factor);
  // The zoom step on this display's own window: the product limited to
  // 0.0025 .. 10 s (NaN gives 10) and never set to 4.9 .. 5.1 s (6.4 instead),
  // stored through setFloatAndTrigger. True when the value changed.
  bool applyZoom(float factor);

  OldSamples* const history;  // not owned
  bool triggerEnabled;
  bool fixedLookback;
  std::array<int32_t, kGuiIndexCount> lastDataPosition;
  PWave* const leader;
  std::array<std::atomic<bool>, kGuiIndexCount> newDataFlag;
  std::array<std::atomic<int>, kGuiIndexCount> followerCountdown;
  std::array<float, kGuiIndexCount> lastValue;
  std::array<std::atomic<bool>, 2> valueChanged;  // [0] is resetPending
  float liveThreshold = 0.06f;                     // seconds
  std::array<Platform::TimedMutex, kGuiIndexCount> clientLocks;
  std::array<float, kGuiIndexCount> windowOffset{};  // seconds per client
  const int guiIndexOffset;
};
