/*
 * Ties an instance's logger to this guard; stop clears the pointer so a second call does nothing.
 */
#include "app/LoggingGuard.h"

#include "logging/SetUpLogging.h"
#include "settings/TessarynInstanceConfig.h"

void LoggingGuard::setUp(const char* logFolder) {
  if (config != nullptr) setUpLogging(*config, logFolder);
}

void LoggingGuard::stop() noexcept {
  if (config == nullptr) return;
  config->logger.stop();
  config = nullptr;
}
