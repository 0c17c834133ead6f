#pragma once

#include <memory>

#include "app/LoggingGuard.h"
#include "app/TessarynController.h"
#include "audio/OldSamples.h"
#include "settings/AppliedSettings.h"

class ParameterModel;
class PortaudioWrapper;
class TessarynInstanceConfig;
class ConfigPaths;
struct StreamSettings;

// The start-up object of the running encoder: switches logging on, owns the
// controller (and through it the sender and the audio source), the two sample
// histories with their hooks in the instance's slots 0 and 1, and the copy of
// the last applied settings.
class EncoderHost {
 public:
  // Logging (files under paths->logPath), controller built and started, then
  // demodulatorHistory (31 data events), inputHistory (none), hooks in slots 0
  // (inputHistory) and 1 (demodulatorHistory).
  EncoderHost(StreamSettings* settings, const ConfigPaths* paths, TessarynInstanceConfig* config,
              PortaudioWrapper& wrapper);
  // Control thread stopped and joined, logger stopped, controller destroyed,
  // then the histories released (the hooks keep them until the config goes).
  ~EncoderHost();
  EncoderHost(const EncoderHost&) = delete;
  EncoderHost& operator=(const EncoderHost&) = delete;

  ParameterModel* model = nullptr;  // set by the start-up
  TessarynInstanceConfig* const config;
  std::shared_ptr<OldSamples> inputHistory;
  std::shared_ptr<OldSamples> demodulatorHistory;
  AppliedSettings applied;
  std::shared_ptr<TessarynStandaloneEncoderController> controller;
  StreamSettings* streamSettings = nullptr;
  LoggingGuard logging;  // last: destroyed first when construction is abandoned
};
