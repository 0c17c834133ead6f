#include "app/Program.h"

#include <portaudio.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "app/ApplicationRoot.h"
#include "app/Version.h"
#include "logging/SetUpLogging.h"
#include "platform/AutoResetEvent.h"
#include "platform/SignalThread.h"
#include "settings/ConfigPaths.h"
#include "settings/TessarynInstanceConfig.h"

int runProgram() {
  // Before any thread exists, so that every thread inherits the blocked set and
  // only the signal thread takes the shutdown signals.
  Platform::blockShutdownSignals();
  resetLastError();

  std::printf("This is Tessaryn %s/build %s.\n", kTessarynVersion, kTessarynBuild);
  std::printf("%s\n\n", Pa_GetVersionText());
  std::fflush(stdout);

  ConfigPaths paths;
  paths.init();
  auto config = std::make_unique<TessarynInstanceConfig>();
  setUpLogging(*config, paths.logPath);
  config->logger.log(TessaLogger::kInfo, "Starting Tessaryn {} / build {}", kTessarynVersion, kTessarynBuild);

  // Only the first signal acts: after it main releases the configuration, which
  // a later signal's handler must not touch.
  std::atomic<bool> quit{false};
  AutoResetEvent quitEvent;
  Platform::SignalThread signals([&](int) {
    if (quit.exchange(true)) return;
    config->logger.log(TessaLogger::kInfo, "Received interrupt signal, shutting down");
    quitEvent.set();
  });
  quitEvent.wait();

  config->logger.log(TessaLogger::kInfo, "Tessaryn stopping.");
  config->logger.stop();
  config.reset();
  signals.stop();
  return 0;
}
