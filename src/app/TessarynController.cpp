/*
 * Implements the controller family's life cycle: a process-wide count, guarded by one mutex,
 * builds the shared real-FFT set-ups with the first standalone controller and releases them with
 * the last. The standalone controller runs a control thread that waits on a semaphore and turns
 * each change of the enabled wish into one enable or disable call. The combined encoder controller
 * owns the sender and guards its audio source with sourceMutex, so the applying thread and the
 * control thread never use it at once. Call start before setEnabled has any effect; destructors
 * stop and join the thread before the source goes.
 */
#include "app/TessarynController.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "app/ApplicationRoot.h"
#include "app/Version.h"
#include "audio/AudioSource.h"
#include "audio/SoundcardAudioSource.h"
#include "platform/RealFft.h"
#include "platform/Thread.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

// Guards the process-wide controller count and the FFT set-ups' lifetime.
std::mutex& controllerCountMutex() {
  // A function-local static exists from its first call, whatever order the other statics are built
  // in.
  static std::mutex mutex;
  return mutex;
}
// Live standalone controllers in the process; read and written only under controllerCountMutex.
int controllerInstanceCount = 0;

}  // namespace

TessarynEncoderController::TessarynEncoderController(TessarynInstanceConfig* config)
    : TessarynController(config), sender(config) {}

TessarynEncoderController::~TessarynEncoderController() = default;

TessarynStandaloneController::TessarynStandaloneController(TessarynInstanceConfig* config)
    : TessarynController(config) {
  // The sender draws its random start position from rand().
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  config->logger.log(TessaLogger::kInfo, "Starting Tessaryn {} / build {}", kTessarynVersion, kTessarynBuild);
  const std::lock_guard<std::mutex> lock(controllerCountMutex());
  // Only the first controller builds; on failure the error text and fatal flag are set, but the
  // count is still raised below, so the destructor's decrement stays balanced.
  if (controllerInstanceCount == 0 && !RealFft::build()) {
    {
      // The text is written under its own mutex; snprintf bounds it to the buffer.
      std::lock_guard textLock(lastError.textMutex);
      std::snprintf(lastError.text, sizeof lastError.text, "%s", "ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    }
    flagFatalError();
  }
  ++controllerInstanceCount;
  // The destructor clears this only while it still points here, so a controller registered later
  // stays in place.
  config->standaloneController = this;
}

TessarynStandaloneController::~TessarynStandaloneController() {
  // After the derived destructor already did this, both calls do nothing: running is false and
  // thread is no longer joinable.
  requestStop();
  joinThread();
  if (config->standaloneController == this) config->standaloneController = nullptr;
  const std::lock_guard<std::mutex> lock(controllerCountMutex());
  if (--controllerInstanceCount == 0) RealFft::release();
}

int TessarynStandaloneController::instanceCount() noexcept {
  const std::lock_guard<std::mutex> lock(controllerCountMutex());
  return controllerInstanceCount;
}

void TessarynStandaloneController::start() {
  // Set before the thread exists; otherwise controlThread's first check would return at once.
  running.store(true);
  const int priority = config->encoderSettings.threadPriorities[1].load();
  thread = Platform::startThread("Tessaryn control", priority, config->cpuAffinityMask, [this] { controlThread(); });
}

void TessarynStandaloneController::setEnabled(bool on) {
  // The flag before the release: the woken thread sees the new wish.
  enabled.store(on);
  // Several quick calls add several counts; each wake reads the latest wish, and wakes finding it
  // already applied do nothing.
  semaphore.release(1);
}

void TessarynStandaloneController::requestStop() {
  // exchange lets only the first call wake the thread, which then sees running false and returns.
  if (running.exchange(false)) semaphore.release(1);
}

void TessarynStandaloneController::joinThread() {
  if (!thread.joinable()) return;
  // A thread cannot join itself; the error code's message is logged and the thread is left
  // joinable.
  if (thread.get_id() == std::this_thread::get_id()) {
    const std::string reason = std::make_error_code(std::errc::resource_deadlock_would_occur).message();
    const char* text = reason.c_str();
    config->logger.warning("Failed to join thread: {}", text);
    return;
  }
  try {
    thread.join();
  } catch (const std::system_error& failure) {
    const char* text = failure.what();
    config->logger.warning("Failed to join thread: {}", text);
    return;
  }
  thread = std::thread();
}

void TessarynStandaloneController::controlThread() {
  // What was last carried out; false matches a source that has not been started.
  bool applied = false;
  if (!running.load()) return;
  for (;;) {
    semaphore.wait();
    if (!running.load()) return;
    const bool wanted = enabled.load();
    // Example: wish true, applied false → enable; a second wake with wish still true → neither
    // call.
    if (!wanted && applied) {
      disable();
    } else if (wanted && !applied) {
      enable();
    }
    applied = wanted;
  }
}

TessarynStandaloneEncoderController::TessarynStandaloneEncoderController(TessarynInstanceConfig* config,
                                                                         PortaudioWrapper& wrapper)
    : TessarynController(config),
      TessarynStandaloneController(config),
      TessarynEncoderController(config),
      wrapper(wrapper) {}

TessarynStandaloneEncoderController::~TessarynStandaloneEncoderController() {
  requestStop();
  joinThread();
  const std::lock_guard<std::mutex> lock(sourceMutex);
  if (source) {
    source->stop();
    source.reset();
  }
}

void TessarynStandaloneEncoderController::enable() {
  const std::lock_guard<std::mutex> lock(sourceMutex);
  // A source must first come from changeSoundcard or installSource.
  if (!source) {
    config->logger.log(TessaLogger::kCritical, "Attempt to enable Tessaryn without setting source mode!");
    return;
  }
  source->start();
}

void TessarynStandaloneEncoderController::disable() {
  const std::lock_guard<std::mutex> lock(sourceMutex);
  if (source) source->stop();
}

void TessarynStandaloneEncoderController::changeSoundcard(int deviceIndex) {
  // The lock spans the whole call, so the control thread cannot start or stop the source while the
  // free function works on it.
  const std::lock_guard<std::mutex> lock(sourceMutex);
  ::changeSoundcard(source, &sender, config, deviceIndex, wrapper);
}

void TessarynStandaloneEncoderController::installSource(std::unique_ptr<AudioSource> newSource) {
  const std::lock_guard<std::mutex> lock(sourceMutex);
  // An existing source is kept; newSource then destroys the offered one on return.
  if (!source) source = std::move(newSource);
}

bool TessarynStandaloneEncoderController::hasSource() {
  const std::lock_guard<std::mutex> lock(sourceMutex);
  return source != nullptr;
}

bool TessarynStandaloneEncoderController::postDestinationCommand(const char* host, const char* port,
                                                                 const char* interfaceName, bool qos, int32_t id,
                                                                 bool remove) noexcept {
  return sender.postDestinationCommand(host, port, interfaceName, qos, id, remove);
}

int32_t TessarynStandaloneEncoderController::takeDestinationId() noexcept { return sender.takeDestinationId(); }
