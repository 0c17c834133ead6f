#pragma once

#include <portaudio.h>

#include <atomic>
#include <thread>

#include "audio/AudioCallbackProvider.h"
#include "audio/PortaudioWrapper.h"
#include "platform/CountingSemaphore.h"
#include "settings/TessarynInstanceConfig.h"

// PortAudio's stream callbacks: the user data is the PortAudioSoundcardStream.
int paStreamCallback(const void* input, void* output, unsigned long frameCount,
                     const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                     void* userData) noexcept;
void paStreamFinishedCallback(void* userData) noexcept;

// The stream's device checks and parameters.
struct DeviceParameters {
  PaStreamParameters parameters{};
  const PaHostApiInfo* hostApi = nullptr;
  const PaDeviceInfo* device = nullptr;
  bool valid = false;
};

// One PortAudio input stream of the configured sound card with the supervision
// thread that opens it, retries a failing open, re-initialises the library after
// a failed series, watches the callbacks and reopens when data stops flowing,
// the stream ends or the device changes. Every PortAudio call goes through the
// wrapper. start, stop and the destructor run on one controlling thread at a
// time, never on the supervision or callback thread.
class PortAudioSoundcardStream : public AudioCallbackProvider {
 public:
  static constexpr int kAttemptsPerSeries = 4;

  PortAudioSoundcardStream(PortaudioWrapper& wrapper, TessarynInstanceConfig* config, int deviceIndex);
  // Stops a started stream. A derived class that overrides audioCallback must
  // stop the stream in its own destructor, before its part is gone.
  ~PortAudioSoundcardStream() override;

  // (Re)starts supervision; a started stream is stopped first.
  void start() override;
  // Ends supervision: the stream is stopped and closed, the thread joined.
  void stop() override;
  // PortAudio's callback thread.
  virtual int audioCallback(const void* input, void* output, unsigned long frameCount,
                            const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags) noexcept;
  // Any PortAudio thread: the stream became inactive.
  virtual void streamFinished() noexcept;

  // Stamps the delivery time and runs the callable.
  void invokeCallback(const void* input, void* output, unsigned long frameCount) noexcept;
  // The four status-flag warnings, overflow before underflow.
  void logStatusFlags(const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags) noexcept;

  // Supervision thread only.
  DeviceParameters deviceParameters(int index);
  bool openStream();
  void closeStream();

  PortaudioWrapper& wrapper;
  TessarynInstanceConfig* const config;
  std::atomic<bool> keepRunning{false};  // the supervision loop runs while set
  std::atomic<bool> reopenRequested{true};
  std::atomic<int> openAttempts{0};
  PaStream* paStream = nullptr;  // supervision thread only
  std::atomic<int> deviceIndex;  // written by retargets while the supervisor runs
  bool cardMissingReported = false;  // supervisor thread only: one report per absence of the named card
  int direction = 1;             // 0 output, 1 input, 2 both
  double suggestedLatency = -1.0;  // seconds; not above 0: the device's default
  std::atomic<bool> exitOnFailure{false};  // give up after a failed series
  // Raised by every open before the stream starts; the callback takes it
  // with the stream's first buffer.
  std::atomic<bool> streamOpened{false};
  CountingSemaphore wakeup;
  std::thread supervisorThread;

 private:
  void supervise() noexcept;
  void exitSupervision() noexcept;
};
