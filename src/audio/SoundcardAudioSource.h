#pragma once

#include <portaudio.h>

#include <cstdint>
#include <memory>

#include "audio/DemodulatingAudioSource.h"
#include "audio/PortAudioSoundcardStream.h"
#include "audio/Tilt.h"

// The sound-card audio source: a demodulating source fed by one supervised
// PortAudio input stream (192000 Hz, mono, float32). Start and stop run the
// stream and its supervision; the demodulator and encode-and-send threads run
// from construction to destruction.
class SoundcardAudioSource final : public DemodulatingAudioSource, public PortAudioSoundcardStream {
 public:
  static constexpr uint32_t kChunkFrames = 1024;

  SoundcardAudioSource(TRPSender* sender, int deviceIndex, TessarynInstanceConfig* config,
                       PortaudioWrapper& wrapper = PortaudioWrapper::instance());
  // Stops a started stream first, so no callback reaches a half-destroyed source;
  // then the demodulator worker and the encode-and-send thread end, in that order.
  ~SoundcardAudioSource() override;

  void start() override;
  void stop() override;

  // PortAudio's callback thread: rate measurement, time stamp, flag warnings,
  // hook slot 0 with the raw buffer, tilt set-up, then channel 0 in chunks of
  // at most kChunkFrames (tilt-filtered when on) to pushInput. Always paContinue.
  int audioCallback(const void* input, void* output, unsigned long frameCount,
                    const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags) noexcept override;

  TessarynInstanceConfig* const config;
  Tilt tilt;  // callback thread only after construction
  alignas(64) float chunkBuffer[kChunkFrames] = {};
};

// The controller's retarget of its audio source: creates a sound-card source on
// the first call (not started, nothing logged); afterwards points the existing
// source at deviceIndex and lets its supervision reopen, restarting supervision
// that has given up. A source of another kind is left alone.
void changeSoundcard(std::unique_ptr<AudioSource>& source, TRPSender* sender, TessarynInstanceConfig* config,
                     int deviceIndex, PortaudioWrapper& wrapper = PortaudioWrapper::instance());
