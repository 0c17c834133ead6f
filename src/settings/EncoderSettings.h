#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

// The values applySettings writes and the running threads read. Numeric and
// flag fields are atomics read and written relaxed (single words, no ordering
// between them needed). The texts are replaced and read whole under one small
// mutex per text.
struct EncoderSettings {
  std::atomic<int> bitRateKbps{320};
  // Bytes per second: (total kbit/s with redundancy, rounded up, plus the
  // allowance in kbit/s) x 125; 0 = no limit.
  std::atomic<int> rateLimit{0};
  std::atomic<int> redundancySpan{0};      // stream packets per redundancy group; 0 = none
  std::atomic<int> redundancyOverhead{0};  // redundancy packets per group
  std::atomic<int> streamVersion{3};       // 0..3, shown "1".."4"
  std::atomic<int> gpsDeviceNumber{-1};
  std::array<std::atomic<int>, 4> threadPriorities{-2, 0, 1, 2};
  std::atomic<int> vbrNoiseLevel{32};
  std::atomic<int> vbrMaximum{0};
  std::atomic<int> gpsBaudRate{9600};
  std::atomic<bool> tiltEnabled{false};
  std::atomic<bool> protectionEnabled{false};
  std::atomic<bool> gpsEnabled{false};
  std::atomic<bool> restartRequested{false};
  std::atomic<bool> plusMode{false};
  std::atomic<bool> variableBitRate{false};
  std::atomic<bool> resetSectionFlag{false};  // when set the entropy coder's rate is twice the bit rate
  std::atomic<float> tiltRc{5.0f};
  std::atomic<float> inputGain{1.0f};
  std::atomic<float> keyFrameInterval{5.0f};  // seconds
  std::atomic<float> gpsReceptionDelay{0.0f};  // seconds
  std::atomic<int> sampleRate{192000};         // Hz
  std::atomic<int> nominalRate{192000};        // samples per second of the level check
  std::atomic<int> bandRate{38400};
  std::atomic<int> logFolderLimitMb{4096};
  std::atomic<float> supervisorWaitSeconds{1.0f};
  std::atomic<float> watchdogSeconds{5.0f};

  // Text slots: index 1 active stream key, 2 pending stream key, 3 GPS device
  // name, 4 the configured input card's name as the card list shows it
  // (empty: none configured); 0 is unused.
  enum TextIndex : int { kActiveStreamKey = 1, kPendingStreamKey = 2, kGpsDeviceName = 3, kInputDeviceName = 4 };
  // Characters including the NUL: a device name of the settings' full length
  // fits whole, so the reader opens the name the operator entered.
  static constexpr size_t kTextCapacity = 257;

  // Copies the text out (bounded, always NUL-terminated).
  void readText(int index, char* out, size_t outSize) const;
  // Replaces the text whole (cut to kTextCapacity - 1 characters).
  void writeText(int index, const char* text);
  // Moves a non-empty pending key into `out` and empties it; false when none.
  bool takePendingStreamKey(char* out, size_t outSize);

  // The stream-key hand-over as one step: a non-empty pending key becomes the
  // active key and the pending text is emptied, with the pending text's mutex
  // held throughout and the active text's taken inside it (the only order in
  // which the two are ever held together). A key written meanwhile waits for
  // the next adoption; no reader of streamKeyPresent sees both texts empty.
  // Returns false, changing nothing, when no key is pending.
  bool adoptPendingStreamKey() noexcept;

  // Whether the active or the pending key text is non-empty, read under both
  // mutexes in the adoption's order, so an adoption in progress is never seen
  // as "no key".
  bool streamKeyPresent() const noexcept;

 private:
  struct Text {
    mutable std::mutex mutex;
    char value[kTextCapacity] = {};
  };
  std::array<Text, 5> texts;
};
