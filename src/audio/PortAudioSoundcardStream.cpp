/*
 * Keeps one PortAudio stream alive from a supervision thread. start launches the thread, which
 * opens the stream through the wrapper, retries a failed open up to kAttemptsPerSeries times per
 * series, re-initialises the library after a failed series, and reopens when the stream ends or
 * the callbacks stop. PortAudio's callback thread enters through paStreamCallback and
 * audioCallback, which stamp lastCallbackTime for the watchdog and return paComplete once
 * keepRunning is cleared. The callback, finished-callback and controlling threads set the atomics
 * keepRunning, reopenRequested and openAttempts, and the supervisor reads them on each pass. stop
 * clears keepRunning, wakes the supervisor and joins it, and the supervisor then stops and closes
 * the stream itself.
 */
#include "audio/PortAudioSoundcardStream.h"

#include <cmath>
#include <system_error>

#include "app/TessarynController.h"
#include "audio/AudioClock.h"
#include "logging/LogEntry.h"
#include "platform/Thread.h"

namespace {
constexpr int kDirectSound = 1;
constexpr int kMme = 2;
constexpr int kAlsa = 8;
// Frames per buffer used when either side of the stream is on ALSA; with every other host API
// PortAudio chooses.
constexpr unsigned long kAlsaFramesPerBuffer = 4096;
}  // namespace

// PortaudioWrapper::openStream registers this as the stream callback with this stream object as
// user data, so it only forwards to the virtual audioCallback.
int paStreamCallback(const void* input, void* output, unsigned long frameCount,
                     const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                     void* userData) noexcept {
  return static_cast<PortAudioSoundcardStream*>(userData)->audioCallback(input, output, frameCount, timeInfo,
                                                                          statusFlags);
}

// Runs when the stream becomes inactive, including after audioCallback returns paComplete, but
// only if openStream's registration of it succeeded.
void paStreamFinishedCallback(void* userData) noexcept {
  static_cast<PortAudioSoundcardStream*>(userData)->streamFinished();
}

PortAudioSoundcardStream::PortAudioSoundcardStream(PortaudioWrapper& portaudio, TessarynInstanceConfig* configuration,
                                                   int index)
    : wrapper(portaudio), config(configuration), deviceIndex(index) {}

PortAudioSoundcardStream::~PortAudioSoundcardStream() {
  // Qualified, so this class's stop runs here even where a derived class overrides it.
  if (started) PortAudioSoundcardStream::stop();
}

void PortAudioSoundcardStream::invokeCallback(const void* input, void* output, unsigned long frameCount) noexcept {
  // Stamped on every buffer before the callable runs; the supervisor's watchdog measures the gap
  // from this value.
  lastCallbackTime.store(AudioClock::nowNs());
  if (audioCallable) audioCallable(input, output, frameCount);
}

void PortAudioSoundcardStream::logStatusFlags(const PaStreamCallbackTimeInfo* timeInfo,
                                              PaStreamCallbackFlags statusFlags) noexcept {
  // Without time info the warnings carry 0 as their time.
  const double now = timeInfo != nullptr ? timeInfo->currentTime : 0.0;
  if (statusFlags & paInputOverflow)
    config->logger.log(TessaLogger::kWarning, "Soundcard input overflow detected @ {}", now);
  if (statusFlags & paInputUnderflow)
    config->logger.log(TessaLogger::kWarning, "Soundcard input underflow detected @ {}", now);
  if (statusFlags & paOutputOverflow)
    config->logger.log(TessaLogger::kWarning, "Soundcard output overflow detected @ {}", now);
  if (statusFlags & paOutputUnderflow)
    config->logger.log(TessaLogger::kWarning, "Soundcard output underflow detected @ {}", now);
}

int PortAudioSoundcardStream::audioCallback(const void* input, void* output, unsigned long frameCount,
                                            const PaStreamCallbackTimeInfo* timeInfo,
                                            PaStreamCallbackFlags statusFlags) noexcept {
  invokeCallback(input, output, frameCount);
  logStatusFlags(timeInfo, statusFlags);
  // Once stop clears keepRunning, the next buffer returns paComplete, PortAudio ends the stream
  // and streamFinished follows.
  return keepRunning.load() ? paContinue : paComplete;
}

void PortAudioSoundcardStream::streamFinished() noexcept {
  config->logger.log(TessaLogger::kWarning, "Soundcard callback stopped");
  // The supervisor sees this at the top of its next pass, after its current wait ends, and closes
  // and reopens the stream there rather than on PortAudio's thread.
  reopenRequested.exchange(true);
}

void PortAudioSoundcardStream::start() {
  // Restarting means a full stop and join of the old thread before the new one is created.
  if (started) PortAudioSoundcardStream::stop();
  // Starts a new series of attempts; reopenRequested keeps its value (initially true), so the
  // first pass opens only if a reopen is pending.
  openAttempts.exchange(0);
  keepRunning.exchange(true);
  started = true;
  supervisorThread = Platform::startThread("Soundcard", config->encoderSettings.threadPriorities[1].load(),
                                           config->cpuAffinityMask, [this] { supervise(); });
}

void PortAudioSoundcardStream::stop() {
  started = false;
  keepRunning.exchange(false);
  // Cuts short the supervisor's interval wait so it sees keepRunning cleared without waiting out
  // supervisorWaitSeconds.
  wakeup.release(1);
  try {
    // A missing thread goes through the same logging path as a failed join.
    if (!supervisorThread.joinable()) throw std::system_error(std::make_error_code(std::errc::no_such_process));
    supervisorThread.join();
  } catch (const std::system_error& error) {
    config->logger.log(TessaLogger::kWarning, "Failed to join thread: {}", error.what());
    // A thread that could not be joined must not end the program when its
    // object is released.
    if (supervisorThread.joinable()) supervisorThread.detach();
  }
  // Leaves the member empty whether the thread was joined or detached, so a later start finds no
  // joinable thread.
  supervisorThread = std::thread();
}

void PortAudioSoundcardStream::supervise() noexcept {
  // Already cleared when stop ran before the thread got here; the stream is still stopped and
  // closed on the way out.
  if (!keepRunning.load()) {
    exitSupervision();
    return;
  }
  // Releases made before this start are dropped.
  wakeup.reset();
  for (;;) {
    // Step 3: open, give up on a series, or report a success.
    const bool reopen = reopenRequested.load();
    const int attempts = openAttempts.load();
    // Counts 0 to 3 open again, one attempt per pass, so failed attempts are spaced by the
    // interval wait.
    if (reopen && attempts < kAttemptsPerSeries) {
      // Closes whatever is left: a stream that ended, stalled, or opened but failed to start.
      closeStream();
      // fetch_add returns the old count, so attempt is 1-based: 1 on the first try of a series.
      const int attempt = openAttempts.fetch_add(1) + 1;
      if (openStream()) {
        reopenRequested.exchange(false);
      } else {
        config->logger.log(TessaLogger::kWarning, "Failed to open soundcard - attempt #{}", attempt);
      }
    } else if (reopen) {
      config->messages.post(3, 0, "Failed to open soundcard after {} attempts", attempts);
      config->logger.log(TessaLogger::kCritical, "Failed to open soundcard after {} attempts", attempts);
      if (exitOnFailure.load()) {
        config->logger.log(TessaLogger::kCritical, "Exiting Tessaryn because soundcard failed to open...");
        // The controller's control thread ends; the program's exit path reads the registration.
        if (TessarynStandaloneController* controller = config->standaloneController) controller->requestStop();
        keepRunning.exchange(false);
        exitSupervision();
        return;
      }
      config->messages.postText(0, "Attempting to re-initialize soundcards");
      config->logger.log(TessaLogger::kInfo, "Attempting to re-initialize soundcards");
      // No stream handle may outlive the library's termination.
      closeStream();
      wrapper.reinitialize();
      // A fresh series of four begins on the pass after the wait.
      openAttempts.exchange(0);
    } else if (attempts > 0) {
      if (attempts == 1)
        config->logger.log(TessaLogger::kInfo, "Successfully opened sound card");
      else
        config->logger.log(TessaLogger::kInfo, "Successfully opened sound card in {} attempts", attempts);
      openAttempts.exchange(0);
    }
    // Steps 4 to 6: wait for the interval or a wake-up.
    if (!keepRunning.load()) break;
    wakeup.waitFor(static_cast<double>(config->encoderSettings.supervisorWaitSeconds.load()));
    if (!keepRunning.load()) break;
    // Step 7: watchdog.
    const double elapsed = static_cast<double>(AudioClock::nowNs() - lastCallbackTime.load()) / 1e9;
    if (elapsed > static_cast<double>(config->encoderSettings.watchdogSeconds.load())) {
      config->messages.post(3, 0, "Audio callback watchdog timeout. No data flow detected for {} seconds.", elapsed);
      config->logger.log(TessaLogger::kCritical,
                         "Audio callback watchdog timeout. No data flow detected for {} seconds.", elapsed);
      // Handled at the top of the next pass like a finished stream: close, then open again.
      reopenRequested.exchange(true);
    }
  }
  exitSupervision();
}

void PortAudioSoundcardStream::exitSupervision() noexcept {
  // A stream still open at exit is stopped before it is closed; a failed stop is only logged and
  // the close goes ahead.
  if (paStream != nullptr) {
    const int error = wrapper.stopStream(paStream);
    if (error != paNoError)
      config->logger.log(TessaLogger::kWarning, "Failed to stop portaudio stream: {}", wrapper.getErrorText(error));
  }
  closeStream();
  // Cleared here as well, so the failed-series exit leaves the same state as stop.
  keepRunning.exchange(false);
  config->logger.log(TessaLogger::kInfo, "Soundcard callback loop stopped");
}

DeviceParameters PortAudioSoundcardStream::deviceParameters(int index) {
  DeviceParameters out;
  out.device = wrapper.getDeviceInfo(index);
  // Also null when the wrapper is not running or stalled, which is then reported as a missing
  // device.
  if (out.device == nullptr) {
    config->messages.postText(2, "Invalid sound device requested - device not found");
    config->logger.log(TessaLogger::kError, "Invalid sound device requested - device not found");
    config->logger.log(TessaLogger::kCritical, "Invalid device index for {}: {}", direction == 1 ? "input" : "output",
                       index);
    return out;
  }
  out.hostApi = wrapper.getHostApiInfo(out.device->hostApi);
  if (out.hostApi == nullptr) {
    config->messages.post(2, 0, "Invalid sound device requested - unknown host API");
    config->logger.log(TessaLogger::kError, "Invalid sound device requested - unknown host API");
    config->logger.log(TessaLogger::kCritical, "Invalid host api for device #{}", index);
    return out;
  }
  // DirectSound and MME only warn; the stream is still opened.
  if (out.hostApi->type == kDirectSound || out.hostApi->type == kMme) {
    const char* name = out.hostApi->name != nullptr ? out.hostApi->name : "";
    config->messages.post(1, 0,
                          "Using {} soundcard - This is NOT recommended and may lead to unexpected results! Make sure "
                          "the sample rate in the driver userSettings is correct.",
                          name);
    config->logger.log(TessaLogger::kWarning,
                       "Using {} soundcard - This is NOT recommended and may lead to unexpected results! Make sure "
                       "the sample rate in the driver userSettings is correct.",
                       name);
  }
  double latency = suggestedLatency;
  // The negation also catches NaN; the default -1 takes the device's high default latency, the
  // input one for direction 1 or 2 and the output one for 0.
  if (!(latency > 0.0))
    latency = direction != 0 ? out.device->defaultHighInputLatency : out.device->defaultHighOutputLatency;
  out.parameters.device = index;
  out.parameters.channelCount = channelCount;
  out.parameters.sampleFormat = paFloat32;
  out.parameters.suggestedLatency = latency;
  out.parameters.hostApiSpecificStreamInfo = nullptr;
  out.valid = true;
  return out;
}

bool PortAudioSoundcardStream::openStream() {
  // A local copy, because the index may be replaced below while deviceIndex can change meanwhile.
  int index = deviceIndex.load();
  // The configured card by its name in the library's current list: after a
  // re-initialisation an index may name another card.
  char name[EncoderSettings::kTextCapacity];
  config->encoderSettings.readText(EncoderSettings::kInputDeviceName, name, sizeof name);
  // Only an input-only stream looks its card up by name; an empty name keeps the index as given.
  if (name[0] != '\0' && direction == 1) {
    const int found = wrapper.findDevice(name);
    if (found < 0) {
      // The flag stays set across failing attempts and is cleared once the card is found, so each
      // absence is reported once.
      if (!cardMissingReported) {
        config->messages.post(2, 0, "Sound card \"{}\" not found - waiting for it", static_cast<const char*>(name));
        config->logger.log(TessaLogger::kWarning, "Sound card \"{}\" not found - waiting for it",
                           static_cast<const char*>(name));
      }
      cardMissingReported = true;
      // Counts as a failed attempt; after four, the series fails and the library is
      // re-initialised, which scans the devices again.
      return false;
    }
    cardMissingReported = false;
    if (found != index) {
      // Stored so later attempts start from the card's current index.
      deviceIndex.store(found);
      index = found;
    }
  }
  const bool hasInput = direction == 1 || direction == 2;
  const bool hasOutput = direction == 0 || direction == 2;
  DeviceParameters input;
  DeviceParameters output;
  if (hasInput) {
    input = deviceParameters(index);
    // Already reported inside deviceParameters; this counts as a failed attempt.
    if (!input.valid) return false;
    config->logger.log(TessaLogger::kInfo, "Opening input device #{} (\"{}\" @ {})", index, input.device->name,
                       input.hostApi->name);
  }
  if (hasOutput) {
    output = deviceParameters(index);
    if (!output.valid) return false;
    config->logger.log(TessaLogger::kInfo, "Opening output device #{} (\"{}\" @ {})", index, output.device->name,
                       output.hostApi->name);
  }
  const bool alsa = (hasInput && input.hostApi->type == kAlsa) || (hasOutput && output.hostApi->type == kAlsa);
  // For example, an ALSA input gets 4096-frame buffers; any other host API leaves the size to
  // PortAudio.
  const unsigned long framesPerBuffer = alsa ? kAlsaFramesPerBuffer : paFramesPerBufferUnspecified;
  const double rate = static_cast<double>(sampleRate);
  // The wrapper copies the parameters into its request slot, so these locals may go out of scope
  // even if the library call outlives the wait.
  const int error = wrapper.openStream(&paStream, hasInput ? &input.parameters : nullptr,
                                       hasOutput ? &output.parameters : nullptr, rate, framesPerBuffer, this);
  if (error != paNoError) {
    const char* text = wrapper.getErrorText(error);
    config->messages.post(3, 0, "Failed to open soundcard stream: {}", text);
    config->logger.log(TessaLogger::kCritical, "Failed to open soundcard stream: {}", text);
    // Kept null so closeStream and exitSupervision skip the failed stream.
    paStream = nullptr;
    return false;
  }
  for (const DeviceParameters* side : {hasInput ? &input : nullptr, hasOutput ? &output : nullptr}) {
    if (side == nullptr) continue;
    const int type = side->hostApi->type;
    // Warns only when the requested rate exceeds the device default, for example 192000 Hz against
    // a 48000 Hz default; the stream stays open.
    if ((type == kDirectSound || type == kMme) && rate > side->device->defaultSampleRate) {
      constexpr auto kRateWarning =
          "Incorrect samplerate! Using {}Hz, default samplerate is set to {}Hz.     Windows will resample using a "
          "low-quality resampler which will damage the FM MPX signal!     Please set the default samplerate of your "
          "soundcard to {}Hz.";
      config->messages.post(1, 0, kRateWarning, sampleRate, side->device->defaultSampleRate, sampleRate);
      config->logger.log(TessaLogger::kWarning, kRateWarning, sampleRate, side->device->defaultSampleRate, sampleRate);
    }
  }
  const int finishedError = wrapper.setStreamFinishedCallback(paStream, &paStreamFinishedCallback);
  // Not fatal: the stream still starts, but an ended stream then reaches the supervisor only
  // through the watchdog.
  if (finishedError != paNoError) {
    config->messages.postText(
        1, "Failed to correctly setup soundcard connection, soundcard handling may not work as expected");
    config->logger.log(TessaLogger::kWarning,
                       "Failed to correctly setup soundcard connection, soundcard handling may not work as expected");
    config->logger.log(TessaLogger::kWarning, "Failed to register stream finished callback: {}",
                       wrapper.getErrorText(finishedError));
  }
  // The stream's first buffer follows a gap in the input (or is the first).
  streamOpened.store(true, std::memory_order_release);
  const int startError = wrapper.startStream(paStream);
  if (startError != paNoError) {
    const char* text = wrapper.getErrorText(startError);
    config->messages.post(2, 0, "Failed to start soundcard stream: {}", text);
    config->logger.log(TessaLogger::kError, "Failed to start soundcard stream: {}", text);
    // The opened stream stays in paStream, and the next attempt's closeStream closes it.
    return false;
  }
  return true;
}

void PortAudioSoundcardStream::closeStream() {
  // A repeated call finds the pointer null and does nothing.
  if (paStream == nullptr) return;
  config->logger.log(TessaLogger::kInfo, "Closing soundcard stream...");
  const int error = wrapper.closeStream(paStream);
  if (error != paNoError)
    config->logger.log(TessaLogger::kError, "Failed to close soundcard output stream: {}", wrapper.getErrorText(error));
  // Cleared even when closing failed, so the same handle is never closed twice.
  paStream = nullptr;
}
