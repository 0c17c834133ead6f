#include "audio/SoundcardAudioSource.h"

#include <algorithm>
#include <new>

#include "logging/LogEntry.h"

SoundcardAudioSource::SoundcardAudioSource(TRPSender* sender, int deviceIndex, TessarynInstanceConfig* configuration,
                                           PortaudioWrapper& wrapper)
    : DemodulatingAudioSource(sender, configuration),
      PortAudioSoundcardStream(wrapper, configuration, deviceIndex),
      config(configuration) {
  tilt.sampleRate = static_cast<float>(configuration->encoderSettings.sampleRate.load());
  tilt.rc = configuration->encoderSettings.tiltRc.load();
  tilt.configure();
  soundcardInput.exchange(1);
}

SoundcardAudioSource::~SoundcardAudioSource() {
  if (started) PortAudioSoundcardStream::stop();
}

void SoundcardAudioSource::start() { PortAudioSoundcardStream::start(); }

void SoundcardAudioSource::stop() { PortAudioSoundcardStream::stop(); }

int SoundcardAudioSource::audioCallback(const void* input, void* output, unsigned long frameCount,
                                        const PaStreamCallbackTimeInfo* timeInfo,
                                        PaStreamCallbackFlags statusFlags) noexcept {
  const uint32_t frames = static_cast<uint32_t>(frameCount);
  // The first buffer of an open follows a gap in the input (a card or server
  // that went away): the next packet starts with a reset section, as after
  // the block step's own gaps. The frames themselves flow on.
  if (streamOpened.load(std::memory_order_relaxed) && streamOpened.exchange(false, std::memory_order_acquire))
    resetPending.store(true);
  // The rate window's time is the stamp of the previous callback.
  measureInputRate(frames, lastCallbackTime.load());
  invokeCallback(input, output, frameCount);
  logStatusFlags(timeInfo, statusFlags);
  const float* samples = static_cast<const float*>(input);
  if (const std::shared_ptr<SampleHook> hook = config->sampleHooks[0])
    hook->process(samples, static_cast<int32_t>(frames));

  const bool tiltOn = config->encoderSettings.tiltEnabled.load(std::memory_order_relaxed);
  if (tiltOn) tilt.setRc(config->encoderSettings.tiltRc.load(std::memory_order_relaxed));
  if (frames == 0 || samples == nullptr) return paContinue;

  const int32_t stride = channelCount;
  for (uint32_t offset = 0; offset < frames;) {
    const uint32_t n = std::min(frames - offset, kChunkFrames);
    const float* first = samples + static_cast<size_t>(offset) * static_cast<size_t>(stride);
    if (tiltOn) {
      tilt.filter(first, stride, n, chunkBuffer);
    } else {
      for (uint32_t i = 0; i < n; ++i) chunkBuffer[i] = first[static_cast<size_t>(i) * static_cast<size_t>(stride)];
    }
    pushInput(chunkBuffer, n);
    offset += n;
  }
  return paContinue;
}

void changeSoundcard(std::unique_ptr<AudioSource>& source, TRPSender* sender, TessarynInstanceConfig* config,
                     int deviceIndex, PortaudioWrapper& wrapper) {
  if (!source) {
    // A failed allocation leaves the owner without a source; enabling reports it.
    try {
      source.reset(new SoundcardAudioSource(sender, deviceIndex, config, wrapper));
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  auto* soundcard = dynamic_cast<SoundcardAudioSource*>(source.get());
  if (soundcard == nullptr) {
    config->logger.log(TessaLogger::kCritical,
                       "Attempt to change audio source mode not allowed for soundcard audio source");
    return;
  }
  config->logger.log(TessaLogger::kInfo, "Changing soundcard to index {}", deviceIndex);
  soundcard->deviceIndex.store(deviceIndex);
  soundcard->openAttempts.exchange(0);
  soundcard->reopenRequested.exchange(true);
  soundcard->wakeup.release(1);
  // A supervision that gave up is restarted; a healthy one reopens by itself.
  if (soundcard->started && !soundcard->keepRunning.load()) soundcard->PortAudioSoundcardStream::start();
}
