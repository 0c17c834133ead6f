#pragma once

#include <portaudio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/PortaudioBackend.h"
#include "audio/PortaudioInitializer.h"
#include "audio/PortaudioRequest.h"
#include "audio/SoundcardList.h"
#include "platform/CountingSemaphore.h"
#include "platform/DeadlineScale.h"
#include "settings/TessarynInstanceConfig.h"

// Runs every PortAudio device and stream call on one command thread of its own,
// which initialises the library when it starts, terminates it when it ends and
// re-initialises it on request. Any thread posts a request and waits for its
// answer; requests of all threads run one at a time. A request made while the
// command thread is not running returns at once with PortAudio's answers for an
// uninitialised library (no information, paNotInitialized).
//
// No caller waits on the library for longer than the answer limit: a request
// not answered in time returns paTimedOut (no information), "Sound system not
// responding" is logged and posted, and every later request returns paTimedOut
// at once until the command thread answers again.
class PortaudioWrapper {
 public:
  static constexpr double kDefaultAnswerLimitSeconds = 4.0 * Platform::kDeadlineScale;

  explicit PortaudioWrapper(std::shared_ptr<PortaudioBackend> backend,
                            double answerLimitSeconds = kDefaultAnswerLimitSeconds);
  // Stops the command thread if it still runs. A command thread left behind
  // (see stop) still uses this object: keep it until commandThreadEnded().
  virtual ~PortaudioWrapper();
  PortaudioWrapper(const PortaudioWrapper&) = delete;
  PortaudioWrapper& operator=(const PortaudioWrapper&) = delete;

  // The process-wide wrapper on the installed library, built on first use
  // during single-threaded start-up.
  static PortaudioWrapper& instance();

  // Starts the command thread (second thread priority, the instance's affinity).
  // config must outlive the next stop(). While a command thread left behind by
  // stop still runs, start waits up to the answer limit for it to end and, if
  // it does not, starts nothing ("Sound system not responding" logged): that
  // thread still reads the request slot and uses the library, so a second one
  // must not run beside it.
  void start(TessarynInstanceConfig* config);
  // Ends the command thread, which terminates PortAudio; waiting requesters
  // return. Call before the configuration is released. A command thread that
  // does not end within the answer limit (held in a library call) is left
  // behind: stop returns and leftBehind() is true from then on.
  void stop();
  bool isRunning() const noexcept { return running.load(); }
  bool leftBehind() const noexcept { return abandonedThread.load(); }
  bool commandThreadEnded() const noexcept { return threadEnded.load(); }
  // The library has not answered a request in time and has not answered since.
  bool isStalled() const noexcept { return stalled.load(); }

  const PaDeviceInfo* getDeviceInfo(int deviceIndex);
  int getDeviceCount();
  const PaHostApiInfo* getHostApiInfo(int hostApiIndex);
  int getDefaultInputDevice();
  int getDefaultOutputDevice();
  // Always tests at 192000 Hz.
  int isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output);
  // No flags; the stream callback is the sound-card stream's; userData the stream.
  int openStream(PaStream** streamOut, const PaStreamParameters* input, const PaStreamParameters* output,
                 double sampleRate, unsigned long framesPerBuffer, void* userData);
  int setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback);
  int startStream(PaStream* stream);
  int stopStream(PaStream* stream);
  int closeStream(PaStream* stream);
  // Terminates the current initialisation, then initialises anew, so that the
  // library scans its devices again. Every stream must be closed before.
  void reinitialize();

  // Any thread, directly.
  const char* getErrorText(PaError error) { return backend->getErrorText(error); }

  // Device lists (the calling thread; each query is one request).
  bool hasNonLegacyHostApiDevice();
  bool probeDevice(int direction, int deviceIndex, bool* exclusiveInput, bool* exclusiveOutput,
                   const PaDeviceInfo* device, const PaHostApiInfo* hostApi, bool skipLegacy);
  std::vector<SoundcardListEntry> buildSoundcardList(int direction);
  int defaultInputDevice();
  // The index of the device the card list shows as `name` ("<device> (<host
  // API>)") in the library's current list; -1 when there is none.
  int findDevice(const std::string& name);

  // Tests: posts a bare request code and returns its two answers.
  struct RawAnswer {
    int result;
    const void* info;
  };
  RawAnswer requestRaw(int command);
  bool requestSlotIsClear();

 private:
  struct Answer {
    int result;
    const void* info;
  };
  // Fills the slot through `fill` and waits for the command thread, at most
  // the answer limit. opened: receives the slot's opened stream with the answer.
  template <typename Fill>
  Answer post(int command, Fill fill, PaStream** opened = nullptr);
  void run() noexcept;
  void execute() noexcept;
  // An answer that came after its requester gave up: a stream it opened is
  // closed again, since nobody holds its handle.
  void discardAbandoned(int command) noexcept;
  void reportStall();
  void logMessage(int level, const char* text);
  // True when no command thread left behind by stop still runs: none was, it
  // has ended, or it ends within the answer limit.
  bool leftBehindThreadEnded() noexcept;

  const double answerLimitSeconds;
  std::atomic<bool> running{false};
  // seq_cst throughout: these flags order the slot's hand-over between threads.
  std::atomic<bool> stalled{false};
  std::atomic<bool> abandonedThread{false};
  std::atomic<bool> threadEnded{true};
  CountingSemaphore requestSemaphore;
  CountingSemaphore completionSemaphore;
  CountingSemaphore endSemaphore;  // released by the command thread as it ends
  std::thread thread;
  std::mutex requestMutex;
  PortaudioRequest request;
  std::atomic<TessarynInstanceConfig*> config{nullptr};
  std::shared_ptr<PortaudioBackend> backend;
  std::unique_ptr<PortaudioInitializer> initializer;  // command thread only
};
