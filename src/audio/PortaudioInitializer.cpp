/*
 * Pairs one library initialisation with one termination: the constructor initialises and reports a
 * failure to the user and the log, and the destructor terminates only when that initialisation
 * succeeded.
 */
#include "audio/PortaudioInitializer.h"

#include "logging/LogEntry.h"

PortaudioInitializer::PortaudioInitializer(TessarynInstanceConfig* configuration, PortaudioBackend& library)
    : config(configuration), backend(library) {
  const PaError error = backend.initialize();
  if (error == paNoError) {
    initialised = true;
    return;
  }
  const char* text = backend.getErrorText(error);
  config->messages.post(3, 0, "Failed to initialize portaudio: {}", text);
  config->logger.log(TessaLogger::kCritical, "Failed to initialize portaudio: {}", text);
  config->messages.postText(1, "Cannot list audio devices...");
  config->logger.log(TessaLogger::kWarning, "Cannot list audio devices...");
}

PortaudioInitializer::~PortaudioInitializer() {
  // A failed initialisation is never matched with a terminate.
  if (!initialised) return;
  const PaError error = backend.terminate();
  if (error != paNoError)
    config->logger.log(TessaLogger::kError, "Failed to terminate portaudio: {}", backend.getErrorText(error));
}
