#include "audio/DemodulatingAudioSource.h"

#include <cmath>
#include <memory>

#include "logging/LogEntry.h"
#include "logging/TessarynStatus.h"

#include "platform/Thread.h"

DemodulatingAudioSource::DemodulatingAudioSource(TRPSender* sender, TessarynInstanceConfig* configuration)
    : AudioSource(sender, configuration),
      demodulator(configuration),
      peakCheckInterval(5u * static_cast<uint32_t>(configuration->encoderSettings.nominalRate.load(std::memory_order_relaxed))) {
  EncoderSettings& settings = configuration->encoderSettings;
  workerThread = Platform::startThread("Demodulator", settings.threadPriorities[2].load(std::memory_order_relaxed),
                                       configuration->cpuAffinityMask, [this] { run(); });
}

DemodulatingAudioSource::~DemodulatingAudioSource() {
  {
    // Under the mutex: the worker tests the flag under it before every wait, so
    // it either sees the flag or is already waiting and gets the broadcast.
    std::lock_guard lock(workerMutex);
    workerRunning.store(false);
    workerCondition.notify_all();
  }
  if (workerThread.joinable()) workerThread.join();
}

void DemodulatingAudioSource::pushInput(float* samples, uint32_t count) noexcept {
  // A sample that is not a finite number would turn the pilot power, and with
  // it the published level, into NaN for good: it enters as silence.
  for (uint32_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) samples[i] = 0.0f;
  }

  // Step 1: peak magnitude of the chunk as it arrives, before the gain.
  float peak = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const float magnitude = std::fabs(samples[i]);
    if (magnitude > peak) peak = magnitude;
  }

  // Step 2: a new gain restarts the supervision with the base interval. An
  // exact comparison; NaN on either side counts as a change.
  const float gain = config->encoderSettings.inputGain.load(std::memory_order_relaxed);
  if (!(gain == heldInputGain)) {
    heldInputGain = gain;
    peakCheckInterval = static_cast<uint32_t>(config->encoderSettings.nominalRate.load(std::memory_order_relaxed));
    peakSampleCount = 0;
    peakHold = 0.0f;
  }

  // Step 3: accumulate.
  peakSampleCount += count;
  if (peak > peakHold) peakHold = peak;

  // Step 4: check once the interval has passed; the next one comes twice as
  // late, at most one hour of samples later.
  if (peakSampleCount > peakCheckInterval) {
    const float level = gain * peakHold;
    if (level < 0.99f || level > 1.0f) {
      if (!peakLevelOff) {
        config->logger.log(TessaLogger::kWarning, "Input peak level off: measured {}", level);
        peakLevelOff = true;
      }
      if (const std::shared_ptr<TessarynStatus> status = config->getStatus()) status->inputLevel(true, level);
    } else if (peakLevelOff) {
      config->logger.log(TessaLogger::kInfo, "Input peak level OK: measured {}", level);
      if (const std::shared_ptr<TessarynStatus> status = config->getStatus()) status->inputLevel(false, level);
      peakLevelOff = false;
    }
    const uint32_t rateNow = static_cast<uint32_t>(config->encoderSettings.sampleRate.load(std::memory_order_relaxed));
    const uint32_t cap = rateNow * 3600u;
    const uint32_t doubled = 2u * peakCheckInterval;
    peakCheckInterval = doubled < cap ? doubled : cap;
    peakSampleCount = 0;
    peakHold = 0.0f;
  }

  // Step 5: input gain, in place.
  for (uint32_t i = 0; i < count; ++i) samples[i] = samples[i] * gain;

  // Hook slot 1 sees every chunk after the gain. A copy: one reference count.
  if (const std::shared_ptr<SampleHook> hook = config->sampleHooks[1]) hook->process(samples, static_cast<int32_t>(count));

  const int32_t rate = config->encoderSettings.sampleRate.load(std::memory_order_relaxed);
  if (rate != heldSampleRate) {
    std::lock_guard lock(workerMutex);
    heldSampleRate = rate;
    demodulator.setupBandMasks(static_cast<uint32_t>(rate));
    demodulator.reset();
  }
  demodulator.inputBuffer.write(samples, count);
  // The worker waits for a whole window: a chunk that leaves less than one queued
  // cannot end its wait, so only a chunk after which a window is queued broadcasts
  // (one in three at 1024 samples a chunk). Without the mutex: a broadcast that
  // falls between the worker's test and its wait is lost, and the next chunk's
  // broadcast wakes it, the window being still queued.
  if (demodulator.inputBuffer.available() >= MpxDemodulator::kWindow) workerCondition.notify_all();
}

void DemodulatingAudioSource::run() noexcept {
  std::unique_lock lock(workerMutex);
  for (;;) {
    while (workerRunning.load() && demodulator.inputBuffer.available() < MpxDemodulator::kWindow) {
      workerWaiting = true;
      workerCondition.wait(lock);
      workerWaiting = false;
    }
    if (!workerRunning.load()) return;
    const uint32_t n = demodulator.readBlock(scratchFrames, kScratchFrames);
    if (!pushFrames(scratchFrames, n)) demodulator.reset();
    // Published in every pass, also after a failed hand-off; the encoder reads
    // both without a lock.
    pilotLevel.exchange(MpxDemodulator::pilotLevel(demodulator.pilotPower));
    rdsQuadrature.exchange(demodulator.rdsQuadrature);
    // Let a reconfiguration waiting on the mutex in between passes.
    lock.unlock();
    lock.lock();
  }
}
