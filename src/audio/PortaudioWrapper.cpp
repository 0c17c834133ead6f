#include "audio/PortaudioWrapper.h"

#include "audio/PortAudioSoundcardStream.h"
#include "audio/RealPortaudioBackend.h"
#include "logging/LogEntry.h"
#include "platform/Thread.h"

PortaudioWrapper::PortaudioWrapper(std::shared_ptr<PortaudioBackend> library) : backend(std::move(library)) {}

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
  // A cancel or release left over from an earlier stop must not answer a new request.
  requestSemaphore.waitFor(0.0);
  completionSemaphore.waitFor(0.0);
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
  if (thread.joinable()) {
    thread.join();
  } else {
    completionSemaphore.cancel();
  }
}

template <typename Fill>
PortaudioWrapper::Answer PortaudioWrapper::post(int command, Fill fill) {
  std::lock_guard lock(requestMutex);
  if (!running.load()) return {paNotInitialized, nullptr};
  request.command = command;
  request.completed = false;
  fill(request);
  requestSemaphore.release(1);
  completionSemaphore.wait(1);
  // Woken by a stop before the command ran: the library is going away.
  if (!request.completed) return {paNotInitialized, nullptr};
  request.completed = false;
  return {request.result, request.infoResult};
}

void PortaudioWrapper::run() noexcept {
  TessarynInstanceConfig* configuration = config.load();
  if (configuration != nullptr) initializer = std::make_unique<PortaudioInitializer>(configuration, *backend);
  while (configuration != nullptr && running.load()) {
    requestSemaphore.wait(1);
    if (!running.load()) break;
    execute();
    request.command = kNoCommand;
    request.completed = true;
    completionSemaphore.release(1);
  }
  // Release a requester first (sticky, so one that is about to wait returns as
  // well): it holds the request mutex while it waits.
  completionSemaphore.cancel();
  {
    std::lock_guard lock(requestMutex);
    request.clear();
  }
  initializer.reset();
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

int PortaudioWrapper::isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output) {
  return post(kIsFormatSupported, [&](PortaudioRequest& r) {
           r.inputParameters = input;
           r.outputParameters = output;
           r.sampleRate = 192000.0;
         }).result;
}

int PortaudioWrapper::openStream(PaStream** streamOut, const PaStreamParameters* input,
                                 const PaStreamParameters* output, double sampleRate, unsigned long framesPerBuffer,
                                 void* userData) {
  return post(kOpenStream, [&](PortaudioRequest& r) {
           r.streamOut = streamOut;
           r.inputParameters = input;
           r.outputParameters = output;
           r.sampleRate = sampleRate;
           r.framesPerBuffer = framesPerBuffer;
           r.streamFlags = paNoFlag;
           r.streamCallback = &paStreamCallback;
           r.streamOrUserData = userData;
         }).result;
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
