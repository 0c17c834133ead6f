#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "audio/AudioSource.h"
#include "audio/MpxDemodulator.h"

// An audio source that demodulates composite input on a worker thread of its
// own: pushInput (sound-card callback thread) fills the demodulator's input
// ring and wakes the worker, which turns every buffered window into frames and
// pushes them into the frame ring. The worker runs from construction to
// destruction.
class DemodulatingAudioSource : public AudioSource {
 public:
  static constexpr uint32_t kScratchFrames = 3072;

  DemodulatingAudioSource(TRPSender* sender, TessarynInstanceConfig* config);
  // Clears workerRunning and wakes the worker under workerMutex, then joins it.
  ~DemodulatingAudioSource() override;

  // Sound-card callback thread, one chunk of at most 1024 samples, changed in
  // place. Takes workerMutex only when the input rate setting changed.
  void pushInput(float* samples, uint32_t count) noexcept;

 protected:
  void run() noexcept;

 public:
  std::atomic<bool> workerRunning{true};
  DemodulatedFrame scratchFrames[kScratchFrames];  // worker thread only
  MpxDemodulator demodulator;
  std::mutex workerMutex;  // held by the worker for every pass
  std::condition_variable workerCondition;
  // Under workerMutex: the worker is in its wait, so a window queued without a
  // wake-up stays queued until the next broadcast.
  bool workerWaiting = false;

  // Input supervision: callback thread only.
  float peakHold = 0.0f;
  uint32_t peakSampleCount = 0;
  uint32_t peakCheckInterval;
  bool peakLevelOff = false;
  float heldInputGain = 0.0f;
  int32_t heldSampleRate = 0;  // 0: the first chunk sets up the band masks

 private:
  std::thread workerThread;  // last: started once everything above exists
};
