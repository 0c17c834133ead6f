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

// The one request slot. Written by a requester holding the wrapper's request
// mutex before it releases the request semaphore; read and answered by the
// command thread before it releases the completion semaphore.
struct PortaudioRequest {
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
  bool completed = false;  // set by the command thread with the answer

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
    completed = false;
  }

  bool isClear() const noexcept {
    return command == kNoCommand && index.load() == 0 && streamOut == nullptr && inputParameters == nullptr &&
           outputParameters == nullptr && sampleRate == 0.0 && framesPerBuffer == 0 && streamFlags == 0 &&
           streamCallback == nullptr && finishedCallback == nullptr && streamOrUserData == nullptr &&
           infoResult == nullptr && result == 0;
  }
};
