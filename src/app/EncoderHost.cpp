/*
 * Builds and tears down the encoder's host: logging first, then the started controller, the two
 * histories and their hooks. applySettings passes the stream settings, the last applied copy, the
 * controller and both histories to the shared apply routine; setActiveStreamKey stores a pending
 * key and then applies.
 */
#include "app/EncoderHost.h"

#include <cstdio>
#include <cstring>

#include "audio/InterfaceSampleHook.h"
#include "settings/ApplySettings.h"
#include "settings/ConfigPaths.h"
#include "settings/TessarynInstanceConfig.h"

EncoderHost::EncoderHost(StreamSettings* settings, const ConfigPaths* paths, TessarynInstanceConfig* config,
                         PortaudioWrapper& wrapper)
    : config(config), logging(config) {
  logging.setUp(paths != nullptr ? paths->logPath : "");
  streamSettings = settings;
  model = nullptr;
  controller = std::shared_ptr<TessarynStandaloneEncoderController>(new TessarynStandaloneEncoderController(config, wrapper));
  controller->start();
  demodulatorHistory = std::make_shared<OldSamples>(true);
  inputHistory = std::make_shared<OldSamples>(false);
  config->sampleHooks[0] = std::make_shared<InterfaceSampleHook>(inputHistory);
  config->sampleHooks[1] = std::make_shared<InterfaceSampleHook>(demodulatorHistory);
  applied.reset();
}

EncoderHost::~EncoderHost() {
  // The control thread is stopped and joined before the logger stops, so it is gone before logging
  // is switched off.
  if (controller) {
    controller->requestStop();
    controller->joinThread();
  }
  logging.stop();
  controller.reset();
  demodulatorHistory.reset();
  inputHistory.reset();
}

void applySettings(EncoderHost& host) {
  // Does nothing without a controller or stream settings, for example when a null settings pointer
  // was given at construction.
  if (!host.controller || host.streamSettings == nullptr) return;
  ApplyContext context{*host.streamSettings, host.applied, *host.config, *host.controller,
                       {host.demodulatorHistory.get(), host.inputHistory.get()}};
  applySettings(context);
}

void setActiveStreamKey(EncoderHost& host, const char* text) {
  // Copied first: text may be the pending key itself.
  char key[EncoderSettings::kTextCapacity];
  std::snprintf(key, sizeof key, "%s", text != nullptr ? text : "");
  host.config->encoderSettings.writeText(EncoderSettings::kPendingStreamKey, key);
  // The local copy is zeroed so that the key text is not left in stack memory.
  std::memset(key, 0, sizeof key);
  applySettings(host);
}
