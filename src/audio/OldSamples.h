#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/Audio.h"
#include "audio/SampleStorage.h"
#include "platform/AutoResetEvent.h"
#include "platform/TimedMutex.h"

// The sample history behind the web interface's waveform displays and spectra:
// a ring of the most recent input samples (stored × 32768), written by exactly
// one InterfaceSampleHook on the audio callback thread and read by the web
// threads, with per-client read state. A display may ask for a longer history
// (requestedCapacity); the hook then builds a larger storage and a reader
// commits it later (commitEnlargement), never freeing a storage that a reader
// has pinned. The Audio base fields are not used by the history.
//
// Reader protocol for client g: pinStorage(g), read through the returned record
// only (positions modulo capacity, below its length), unpinStorage(g, record).
class OldSamples : public Audio {
 public:
  static constexpr int kClientCount = 31;
  static constexpr int32_t kFirstCapacity = 24000;
  static constexpr int32_t kMargin = 28672;
  static constexpr int kInitialCapacity = kFirstCapacity + kMargin;  // 52672
  // Longest history an enlargement builds: 10 s at 192 kHz plus margins.
  static constexpr int32_t kMaximumCapacity = 1 << 21;
  static constexpr int kNominalRate = 192000;

  explicit OldSamples(bool withEvents = false);
  ~OldSamples() override;

  // The commit of an enlargement: waits at most 1000 ms for resizeMutex (false
  // on time-out, nothing committed); frees the retired storage once the writer
  // is out of the array, then capacity := pendingCapacity.
  bool commitEnlargement() noexcept;
  // syncHistories' step for GuiIndex g: commits a waiting enlargement when no
  // reader pins the retired storage, then moves the start of clients g and g + 1
  // (those up to 30) to the present.
  // Callers are serialised: at most one syncClient runs at a time (the
  // program calls it only under the web server's request mutex). The check of
  // the retired storage's pins is not guarded against a second caller whose
  // commit frees that storage meanwhile.
  void syncClient(int g) noexcept;

  // historyRate := interpolation × rate.
  void setInputRate(int rate) noexcept;

  // Waits at most milliseconds for data event g; false on time-out, for an
  // index outside 0..30 and for a history without events.
  bool waitForGuiData(int g, int milliseconds) noexcept;
  AutoResetEvent* dataEvent(int g) noexcept;

  SampleStorage* pinStorage(int g) noexcept;
  void unpinStorage(int g, SampleStorage* pinned) noexcept;
  // Copies count samples ending before position end (modulo capacity) out of
  // a pinned storage; false (nothing copied) while a commit runs.
  bool copyRecent(SampleStorage* pinned, int32_t end, float* out, int32_t count) const noexcept;
  // Positions of a pinned storage's ring: the smaller of capacity and its
  // length (0 for null). A reader reduces positions modulo this length.
  int32_t ringLength(const SampleStorage* pinned) const noexcept;

  // Positions in use; writing wraps here.
  std::atomic<int32_t> capacity{0};
  std::atomic<SampleStorage*> storage{nullptr};
  std::atomic<int32_t> writePosition{0};
  std::atomic<int32_t> publishedPosition{0};
  // Per GuiIndex: where that client's display starts.
  std::array<std::atomic<int32_t>, kClientCount> startPosition;
  // The position the displays treat as the present.
  std::atomic<int32_t> displayPosition{0};
  // History samples per second (interpolation × input rate). Readers divide by
  // it after raising it to at least 1.
  std::atomic<float> historyRate{static_cast<float>(kNominalRate)};
  std::array<int32_t, kClientCount> triggerPosition{};
  std::array<float, kClientCount> triggerLevel{};
  int32_t interpolation = 1;  // history samples per input sample
  // Wraps since the last poll: the hook adds 1 per wrap, the poll exchanges 0.
  std::atomic<int32_t> wrapCount{0};
  int32_t lastPollPosition = 0;
  // Per GuiIndex: samples by which the client's start advanced since its data
  // position was last taken; -1 = not yet known.
  std::array<std::atomic<int32_t>, kClientCount> newSamples;
  std::array<int32_t, kClientCount> previousStart{};
  // Storage replaced by an enlargement and not yet freed.
  std::atomic<SampleStorage*> retiredStorage{nullptr};
  std::array<std::atomic<uint8_t>, kClientCount> entryFlags{};
  std::atomic<int32_t> pendingCapacity{0};
  // Largest capacity a display asked for; never lowered.
  std::atomic<int32_t> requestedCapacity{0};
  std::atomic<bool> grown{false};
  std::atomic<bool> writerBusy{false};
  std::atomic<bool> frozen{false};
  const bool hasEvents;
  Platform::TimedMutex resizeMutex;

 private:
  std::unique_ptr<AutoResetEvent[]> dataEvents;  // kClientCount when hasEvents
};
