#include "app/ConsoleCtrlHandler.h"

#include <csignal>

#include "app/ShellMessages.h"
#include "app/ShellState.h"
#include "app/ShellSystem.h"
#include "settings/TessarynInstanceConfig.h"

bool consoleCtrlHandler(unsigned controlType) {
  using namespace ConsoleControl;
  if (controlType != kCtrlC && controlType != kCtrlBreak && controlType != kClose && controlType != kShutdown) {
    return false;
  }
  {
    // The worker clears the pointer under this mutex before it deletes the
    // object, so the object lives while the line is queued (which never blocks).
    std::lock_guard lock(parametersObjectMutex);
    if (parametersObject != nullptr && shellSystem != nullptr) {
      shellSystem->instanceConfig(parametersObject)
          .logger.log(TessaLogger::kInfo, "Received interrupt signal, shutting down");
    }
  }
  quitFlag.store(true);
  quitEvent.set();
  dialogWindow.post(ShellMessages::kNull);
  return true;
}

unsigned controlTypeOfSignal(int signalNumber) noexcept {
  switch (signalNumber) {
    case SIGINT:
      return ConsoleControl::kCtrlC;
    case SIGQUIT:
      return ConsoleControl::kCtrlBreak;
    case SIGHUP:
      return ConsoleControl::kClose;
    case SIGTERM:
      return ConsoleControl::kShutdown;
    default:
      return ~0u;
  }
}
