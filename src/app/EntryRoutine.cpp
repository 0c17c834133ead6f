#include "app/EntryRoutine.h"

#include <portaudio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/AppWorkerThread.h"
#include "app/ApplicationRoot.h"
#include "app/ConsoleCtrlHandler.h"
#include "app/MessageLoop.h"
#include "app/ProgramShellSystem.h"
#include "app/ShellState.h"
#include "app/ShellSystem.h"
#include "app/Version.h"
#include "audio/PortaudioWrapper.h"
#include "platform/DeadlineScale.h"
#include "platform/SignalThread.h"
#include "platform/Thread.h"

namespace {
// A shutdown signal ends the program within 10 s in any state (times the
// build's deadline scale): what is still running this long after the first
// signal is held up in a library.
constexpr double kShutdownOverdueSeconds = 8.0 * Platform::kDeadlineScale;
}  // namespace

double shutdownOverdueSeconds(const char* setting) {
  if (setting == nullptr || *setting == '\0') return kShutdownOverdueSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(setting, &end);
  if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0.0) return kShutdownOverdueSeconds;
  return seconds;
}

int webRequestWaitMs(const char* setting, int fallback) {
  if (setting == nullptr || *setting == '\0') return fallback;
  char* end = nullptr;
  const long ms = std::strtol(setting, &end, 10);
  if (*end != '\0' || ms < 1 || ms > 3600000) return fallback;
  return static_cast<int>(ms);
}

int runEntryRoutine(ShellSystem& system) {
  // Step 1.
  resetLastError();
  shellSystem = &system;
  // Before any web server is created: each copies the timings it starts with.
  webServerTimings.requestMutexMs =
      webRequestWaitMs(std::getenv(kWebRequestWaitVariable), webServerTimings.requestMutexMs);

  // Step 2: the signal thread starts before every other thread; quitFlag,
  // quitEvent, startupEvent and the message queue already exist (static), so a
  // signal at any later moment ends the program in order.
  Platform::SignalThread signals([](int signalNumber) { consoleCtrlHandler(controlTypeOfSignal(signalNumber)); },
                                 shutdownOverdueSeconds(std::getenv(kShutdownOverdueVariable)),
                                 [&system] { system.shutdownOverdue(); });

  // Step 3.
  std::printf("This is Tessaryn %s/build %s.\n", kTessarynVersion, kTessarynBuild);
  std::printf("%s\n\n", Pa_GetVersionText());
  std::fflush(stdout);

  // Steps 4-7.
  auto* root = new ApplicationRoot;
  applicationRoot = root;
  root->parameters = system.createParameters();
  root->model = system.createModel(root->parameters, root);
  root->ready.store(true);
  {
    std::lock_guard lock(parametersObjectMutex);
    parametersObject = root->parameters;
  }

  // Steps 8-13 (the events and the dialog are static objects).
  Platform::setCurrentThreadPriority(0);
  std::thread worker = Platform::startThread("app worker", -2, 0, [] { appWorkerThread(); });
  startupEvent.wait();

  // Steps 14-15.
  runMessageLoop(dialogWindow);
  worker.join();
  signals.stop();
  return 0;
}

int entryRoutine() {
  static ProgramShellSystem system;  // outlives every thread the shell starts
  const int result = runEntryRoutine(system);
  // The settings are saved and the log is written; a thread left in the audio
  // library could hold up the static destructors and the library's own exit
  // handlers for ever, so the process ends here without them.
  if (PortaudioWrapper::instance().leftBehind()) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  return result;
}
