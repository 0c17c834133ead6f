#include "audio/PortaudioWrapper.h"

#include "audio/PortAudioSoundcardStream.h"
#include "audio/RealPortaudioBackend.h"
#include "logging/LogEntry.h"
#include "platform/Thread.h"

PortaudioWrapper::PortaudioWrapper(std::shared_ptr<PortaudioBackend> library, double answerLimit)
    : answerLimitSeconds(answerLimit), backend(std::move(library)) {}

PortaudioWrapper::~PortaudioWrapper() { stop(); }

PortaudioWrapper& PortaudioWrapper::instance() {
  static PortaudioWrapper wrapper(std::make_shared<RealPortaudioBackend>());
  return wrapper;
}

void PortaudioWrapper::start(TessarynInstanceConfig* configuration) {
  config.store(configuration);
  if (running.load() || thread.joinable()) {
    configuration->logger.log(TessaLogger::kCritical, "Starting portaudiowrapper, but already started!");
    return;
  }
  if (!leftBehindThreadEnded()) {
    configuration->logger.log(TessaLogger::kError, "Sound system not responding, not started again");
    return;
  }
  // A cancel or release left over from an earlier stop must not answer a new request.
  requestSemaphore.waitFor(0.0);
  completionSemaphore.waitFor(0.0);
  endSemaphore.reset();
  stalled.store(false);
  threadEnded.store(false);
  running.exchange(true);
  thread = Platform::startThread("PortAudio", configuration->encoderSettings.threadPriorities[1].load(),
                                 configuration->cpuAffinityMask, [this] { run(); });
}

void PortaudioWrapper::stop() {
  running.exchange(false);
  // Sticky: a command thread between its test of `running` and its wait still
  // returns. The completion semaphore is cancelled by the command thread as it
  // ends, once it no longer touches the request slot, so a requester is never
  // released while its request is still being executed.
  requestSemaphore.cancel();
  if (!thread.joinable()) {
    completionSemaphore.cancel();
    return;
  }
  // Terminating the library takes a moment; a thread held in a library call
  // past the limit is left to itself, so that the program can still end.
  if (endSemaphore.waitOneFor(answerLimitSeconds) || threadEnded.load()) {
    thread.join();
    return;
  }
  thread.detach();
  abandonedThread.store(true);
  completionSemaphore.cancel();
  if (TessarynInstanceConfig* configuration = config.load()) {
    configuration->logger.log(TessaLogger::kError, "Sound system not responding, leaving it behind");
  }
}

bool PortaudioWrapper::leftBehindThreadEnded() noexcept {
  if (!abandonedThread.load() || threadEnded.load()) return true;
  // The thread releases endSemaphore as it ends, then sets threadEnded and
  // touches nothing after it.
  if (!endSemaphore.waitOneFor(answerLimitSeconds)) return threadEnded.load();
  while (!threadEnded.load()) std::this_thread::yield();
  return true;
}

template <typename Fill>
PortaudioWrapper::Answer PortaudioWrapper::post(int command, Fill fill, PaStream** opened) {
  using State = PortaudioRequestState;
  std::lock_guard lock(requestMutex);
  if (!running.load()) return {paNotInitialized, nullptr};
  if (stalled.load()) return {paTimedOut, nullptr};
  request.clear();
  request.command = command;
  fill(request);
  request.state.store(State::kPosted);
  requestSemaphore.release(1);
  if (!completionSemaphore.waitOneFor(answerLimitSeconds)) {
    State seen = State::kPosted;
    const bool withdrawn = request.state.compare_exchange_strong(seen, State::kIdle);
    const bool abandoned = !withdrawn && seen == State::kTaken &&
                           request.state.compare_exchange_strong(seen, State::kAbandoned);
    if (withdrawn || abandoned) {
      reportStall();
      return {paTimedOut, nullptr};
    }
    // Answered just now: its completion is on the way.
    completionSemaphore.wait(1);
  }
  // Woken by a stop before the command ran: the library is going away.
  if (request.state.load() != State::kAnswered) return {paNotInitialized, nullptr};
  request.state.store(State::kIdle);
  if (opened != nullptr) *opened = request.openedStream;
  return {request.result, request.infoResult};
}

void PortaudioWrapper::reportStall() {
  if (stalled.exchange(true)) return;
  if (TessarynInstanceConfig* configuration = config.load()) {
    configuration->messages.post(2, 0, "Sound system not responding");
    configuration->logger.log(TessaLogger::kError, "Sound system not responding");
  }
}

void PortaudioWrapper::run() noexcept {
  using State = PortaudioRequestState;
  TessarynInstanceConfig* configuration = config.load();
  if (configuration != nullptr) initializer = std::make_unique<PortaudioInitializer>(configuration, *backend);
  while (configuration != nullptr && running.load()) {
    // Answering again: requesters wait for their answers once more.
    stalled.store(false);
    requestSemaphore.wait(1);
    if (!running.load()) break;
    State seen = State::kPosted;
    // A unit whose request was withdrawn, or answered with an earlier unit.
    if (!request.state.compare_exchange_strong(seen, State::kTaken)) continue;
    const int command = request.command;
    execute();
    request.command = kNoCommand;
    seen = State::kTaken;
    if (request.state.compare_exchange_strong(seen, State::kAnswered)) {
      completionSemaphore.release(1);
      continue;
    }
    // Its requester gave up; while the wrapper is stalled nobody else posts.
    std::lock_guard lock(requestMutex);
    discardAbandoned(command);
    request.clear();
    request.state.store(State::kIdle);
  }
  // Release a requester first (sticky, so one that is about to wait returns as
  // well): it holds the request mutex while it waits.
  completionSemaphore.cancel();
  {
    std::lock_guard lock(requestMutex);
    request.clear();
  }
  initializer.reset();
  endSemaphore.release(1);
  threadEnded.store(true);  // last: a left-behind thread touches nothing after it
}

void PortaudioWrapper::discardAbandoned(int command) noexcept {
  if (command == kOpenStream && request.openedStream != nullptr && request.result == paNoError) {
    backend->closeStream(request.openedStream);
  }
}

void PortaudioWrapper::execute() noexcept {
  PortaudioRequest& r = request;
  PaStream* stream = static_cast<PaStream*>(r.streamOrUserData);
  switch (r.command) {
    case kGetDeviceInfo:
      r.infoResult = backend->getDeviceInfo(r.index.load());
      break;
    case kGetDeviceCount:
      r.result = backend->getDeviceCount();
      break;
    case kGetHostApiInfo:
      r.infoResult = backend->getHostApiInfo(r.index.load());
      break;
    case kOpenStream:
      r.result = backend->openStream(r.streamOut, r.inputParameters, r.outputParameters, r.sampleRate,
                                     r.framesPerBuffer, r.streamFlags, r.streamCallback, r.streamOrUserData);
      break;
    case kSetStreamFinishedCallback:
      r.result = backend->setStreamFinishedCallback(stream, r.finishedCallback);
      break;
    case kStartStream:
      r.result = backend->startStream(stream);
      break;
    case kCloseStream:
      r.result = backend->closeStream(stream);
      break;
    case kStopStream:
      r.result = backend->stopStream(stream);
      break;
    case kGetDefaultInputDevice:
      r.result = backend->getDefaultInputDevice();
      break;
    case kGetDefaultOutputDevice:
      r.result = backend->getDefaultOutputDevice();
      break;
    case kIsFormatSupported:
      r.result = backend->isFormatSupported(r.inputParameters, r.outputParameters, r.sampleRate);
      break;
    case kReinitialize: {
      // Terminate first: PortAudio counts nested initialisations, and only a
      // real re-initialisation scans the devices again.
      initializer.reset();
      initializer = std::make_unique<PortaudioInitializer>(config.load(), *backend);
      break;
    }
    default:
      r.clear();
      break;
  }
}

const PaDeviceInfo* PortaudioWrapper::getDeviceInfo(int deviceIndex) {
  return static_cast<const PaDeviceInfo*>(
      post(kGetDeviceInfo, [&](PortaudioRequest& r) { r.index.store(deviceIndex); }).info);
}

int PortaudioWrapper::getDeviceCount() {
  return post(kGetDeviceCount, [](PortaudioRequest&) {}).result;
}

const PaHostApiInfo* PortaudioWrapper::getHostApiInfo(int hostApiIndex) {
  return static_cast<const PaHostApiInfo*>(
      post(kGetHostApiInfo, [&](PortaudioRequest& r) { r.index.store(hostApiIndex); }).info);
}

int PortaudioWrapper::getDefaultInputDevice() { return post(kGetDefaultInputDevice, [](PortaudioRequest&) {}).result; }

int PortaudioWrapper::getDefaultOutputDevice() {
  return post(kGetDefaultOutputDevice, [](PortaudioRequest&) {}).result;
}

namespace {
// The caller's stream parameters copied into the slot.
void copyParameters(PortaudioRequest& r, const PaStreamParameters* input, const PaStreamParameters* output) {
  if (input != nullptr) {
    r.inputCopy = *input;
    r.inputParameters = &r.inputCopy;
  }
  if (output != nullptr) {
    r.outputCopy = *output;
    r.outputParameters = &r.outputCopy;
  }
}
}  // namespace

int PortaudioWrapper::isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output) {
  return post(kIsFormatSupported, [&](PortaudioRequest& r) {
           copyParameters(r, input, output);
           r.sampleRate = 192000.0;
         }).result;
}

int PortaudioWrapper::openStream(PaStream** streamOut, const PaStreamParameters* input,
                                 const PaStreamParameters* output, double sampleRate, unsigned long framesPerBuffer,
                                 void* userData) {
  // Under the request mutex until the answer is taken: no other request can
  // replace the slot's stream before it is copied out.
  PaStream* opened = nullptr;
  const int result = post(kOpenStream, [&](PortaudioRequest& r) {
           r.streamOut = &r.openedStream;
           copyParameters(r, input, output);
           r.sampleRate = sampleRate;
           r.framesPerBuffer = framesPerBuffer;
           r.streamFlags = paNoFlag;
           r.streamCallback = &paStreamCallback;
           r.streamOrUserData = userData;
         }, &opened).result;
  if (streamOut != nullptr && result == paNoError) *streamOut = opened;
  return result;
}

int PortaudioWrapper::setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) {
  return post(kSetStreamFinishedCallback, [&](PortaudioRequest& r) {
           r.streamOrUserData = stream;
           r.finishedCallback = callback;
         }).result;
}

int PortaudioWrapper::startStream(PaStream* stream) {
  return post(kStartStream, [&](PortaudioRequest& r) { r.streamOrUserData = stream; }).result;
}

int PortaudioWrapper::stopStream(PaStream* stream) {
  return post(kStopStream, [&](PortaudioRequest& r) { r.streamOrUserData = stream; }).result;
}

int PortaudioWrapper::closeStream(PaStream* stream) {
  return post(kCloseStream, [&](PortaudioRequest& r) { r.streamOrUserData = stream; }).result;
}

void PortaudioWrapper::reinitialize() { post(kReinitialize, [](PortaudioRequest&) {}); }

PortaudioWrapper::RawAnswer PortaudioWrapper::requestRaw(int command) {
  const Answer answer = post(command, [](PortaudioRequest&) {});
  return {answer.result, answer.info};
}

bool PortaudioWrapper::requestSlotIsClear() {
  std::lock_guard lock(requestMutex);
  return request.isClear();
}
