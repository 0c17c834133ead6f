/*
 * Declares a final, stateless PortaudioBackend whose overrides each call the matching PortAudio
 * function; PortaudioWrapper receives it as a shared pointer and runs its calls one at a time on
 * its command thread.
 */
#pragma once

#include "audio/PortaudioBackend.h"

// The installed PortAudio library.
class RealPortaudioBackend final : public PortaudioBackend {
 public:
  PaError initialize() override;
  PaError terminate() override;
  PaDeviceIndex getDeviceCount() override;
  const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) override;
  const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) override;
  PaDeviceIndex getDefaultInputDevice() override;
  PaDeviceIndex getDefaultOutputDevice() override;
  PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                            double sampleRate) override;
  // Flags, callback and userData are passed through unchanged; the wrapper's openStream supplies
  // no flags and the sound-card stream's callback.
  PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                     double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                     void* userData) override;
  PaError setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) override;
  PaError startStream(PaStream* stream) override;
  PaError stopStream(PaStream* stream) override;
  PaError closeStream(PaStream* stream) override;
  const char* getErrorText(PaError error) override;
};
