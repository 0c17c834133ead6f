#include "audio/DemodulatingAudioSource.h"

#include <memory>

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
  // Level supervision and input gain come first here (added with the full
  // demodulator).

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
  // Without the mutex: a broadcast that falls between the worker's test and its
  // wait is lost, and the next chunk's broadcast wakes it.
  workerCondition.notify_all();
}

void DemodulatingAudioSource::run() noexcept {
  std::unique_lock lock(workerMutex);
  for (;;) {
    while (workerRunning.load() && demodulator.inputBuffer.available() < MpxDemodulator::kWindow)
      workerCondition.wait(lock);
    if (!workerRunning.load()) return;
    const uint32_t n = demodulator.readBlock(scratchFrames, kScratchFrames);
    if (!pushFrames(scratchFrames, n)) demodulator.reset();
    // Publication of the pilot level and RDS phase comes with the full demodulator.
    // Let a reconfiguration waiting on the mutex in between passes.
    lock.unlock();
    lock.lock();
  }
}
