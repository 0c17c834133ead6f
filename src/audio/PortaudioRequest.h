#pragma once

#include <portaudio.h>

#include <atomic>

// Request codes of the command thread. Close (7) has the lower number than stop (8).
enum PortaudioCommand : int {
  kNoCommand = 0,
  kGetDeviceInfo = 1,
  kGetDeviceCount = 2,
  kGetHostApiInfo = 3,
  kOpenStream = 4,
  kSetStreamFinishedCallback = 5,
  kStartStream = 6,
  kCloseStream = 7,
  kStopStream = 8,
  kGetDefaultInputDevice = 9,
  kGetDefaultOutputDevice = 10,
  kIsFormatSupported = 11,
  kReinitialize = 12,
};

// Where the one request is: a requester posts it; the command thread takes it
// and marks it answered; a requester whose wait ran out withdraws it while it
// is still posted, or abandons it while the library holds it.
enum class PortaudioRequestState : int { kIdle, kPosted, kTaken, kAnswered, kAbandoned };

// The one request slot. Written by a requester holding the wrapper's request
// mutex before it releases the request semaphore; read and answered by the
// command thread before it releases the completion semaphore. A request the
// library may still hold after its requester gave up carries copies of the
// caller's stream parameters and stream handle, never pointers into the
// caller's memory.
struct PortaudioRequest {
  std::atomic<PortaudioRequestState> state{PortaudioRequestState::kIdle};
  int command = kNoCommand;
  std::atomic<int> index{0};  // device (1) or host API (3)
  PaStream** streamOut = nullptr;
  const PaStreamParameters* inputParameters = nullptr;
  const PaStreamParameters* outputParameters = nullptr;
  double sampleRate = 0.0;
  unsigned long framesPerBuffer = 0;
  PaStreamFlags streamFlags = 0;
  PaStreamCallback* streamCallback = nullptr;
  PaStreamFinishedCallback* finishedCallback = nullptr;
  void* streamOrUserData = nullptr;  // open: user data; 5 to 8: the stream
  const void* infoResult = nullptr;
  int result = 0;
  PaStreamParameters inputCopy{};
  PaStreamParameters outputCopy{};
  PaStream* openedStream = nullptr;  // open: where the library puts the stream

  void clear() noexcept {
    command = kNoCommand;
    index.store(0);
    streamOut = nullptr;
    inputParameters = nullptr;
    outputParameters = nullptr;
    sampleRate = 0.0;
    framesPerBuffer = 0;
    streamFlags = 0;
    streamCallback = nullptr;
    finishedCallback = nullptr;
    streamOrUserData = nullptr;
    infoResult = nullptr;
    result = 0;
    inputCopy = PaStreamParameters{};
    outputCopy = PaStreamParameters{};
    openedStream = nullptr;
  }

  bool isClear() const noexcept {
    return command == kNoCommand && index.load() == 0 && streamOut == nullptr && inputParameters == nullptr &&
           outputParameters == nullptr && sampleRate == 0.0 && framesPerBuffer == 0 && streamFlags == 0 &&
           streamCallback == nullptr && finishedCallback == nullptr && streamOrUserData == nullptr &&
           infoResult == nullptr && result == 0 && openedStream == nullptr;
  }
};
