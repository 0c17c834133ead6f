#pragma once

#include <portaudio.h>

// The PortAudio calls the command thread makes, as a narrow interface so that
// tests can put a scripted library in its place. Every call but getErrorText is
// made on the command thread only.
class PortaudioBackend {
 public:
  virtual ~PortaudioBackend() = default;

  virtual PaError initialize() = 0;
  virtual PaError terminate() = 0;
  virtual PaDeviceIndex getDeviceCount() = 0;
  virtual const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) = 0;
  virtual const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) = 0;
  virtual PaDeviceIndex getDefaultInputDevice() = 0;
  virtual PaDeviceIndex getDefaultOutputDevice() = 0;
  virtual PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                    double sampleRate) = 0;
  virtual PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                             double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                             PaStreamCallback* callback, void* userData) = 0;
  virtual PaError setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) = 0;
  virtual PaError startStream(PaStream* stream) = 0;
  virtual PaError stopStream(PaStream* stream) = 0;
  virtual PaError closeStream(PaStream* stream) = 0;
  // Any thread.
  virtual const char* getErrorText(PaError error) = 0;
};
