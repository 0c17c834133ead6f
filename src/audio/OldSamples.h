#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The sample history behind the web interface's waveform displays and spectra
// (a ring of the most recent input samples with per-client read state).
// These are the fields the display parameters read and raise; the writer, the
// storage and its enlargement protocol are built around them by the audio side.
class OldSamples {
 public:
  static constexpr int kInitialCapacity = 52672;
  static constexpr int kClientCount = 31;

  explicit OldSamples(bool withEvents = false) : hasEvents(withEvents) {
    for (auto& p : startPosition) p.store(0, std::memory_order_relaxed);
    for (auto& c : newSamples) c.store(-1, std::memory_order_relaxed);
  }
  OldSamples(const OldSamples&) = delete;
  OldSamples& operator=(const OldSamples&) = delete;

  // Positions in use; writing wraps here.
  std::atomic<int32_t> capacity{kInitialCapacity};
  // Per GuiIndex: where that client's display starts.
  std::array<std::atomic<int32_t>, kClientCount> startPosition;
  // History samples per second (interpolation × input rate); 0 until set.
  // Readers divide by it after raising it to at least 1.
  std::atomic<float> historyRate{0.0f};
  int32_t interpolation = 1;  // history samples per input sample
  // Per GuiIndex: samples by which the client's start advanced since its data
  // position was last taken; -1 = not yet known.
  std::array<std::atomic<int32_t>, kClientCount> newSamples;
  // Largest capacity a display asked for; never lowered.
  std::atomic<int32_t> requestedCapacity{0};
  const bool hasEvents;
};
