#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "audio/AudioClock.h"

// What every buffer delivery touches: the time of the last buffer (read by the
// stream's watchdog), the started flag, the nominal format and an optional
// callable run for every buffer.
class AudioCallbackProvider {
 public:
  using Callable = std::function<void(const void* input, void* output, unsigned long frameCount)>;

  AudioCallbackProvider() = default;
  virtual ~AudioCallbackProvider() = default;
  AudioCallbackProvider(const AudioCallbackProvider&) = delete;
  AudioCallbackProvider& operator=(const AudioCallbackProvider&) = delete;

  virtual void start() { started = true; }
  virtual void stop() { started = false; }

  // Steady-clock nanoseconds of the last delivered buffer; construction time
  // until the first one. Written by the callback thread, read by the watchdog.
  std::atomic<int64_t> lastCallbackTime{AudioClock::nowNs()};
  bool started = false;  // only the threads that start, stop and retarget touch it
  int channelCount = 1;  // interleaved channels per frame
  uint32_t sampleRate = 192000;
  Callable audioCallable;  // set before the stream starts, or never
};
