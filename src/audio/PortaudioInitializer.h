#pragma once

#include "audio/PortaudioBackend.h"
#include "settings/TessarynInstanceConfig.h"

// One PortAudio initialisation held as an object: initialises when created,
// terminates when destroyed (only when its own initialisation succeeded).
// Created and destroyed on the command thread only.
class PortaudioInitializer {
 public:
  PortaudioInitializer(TessarynInstanceConfig* config, PortaudioBackend& backend);
  virtual ~PortaudioInitializer();
  PortaudioInitializer(const PortaudioInitializer&) = delete;
  PortaudioInitializer& operator=(const PortaudioInitializer&) = delete;

  bool isInitialised() const noexcept { return initialised; }

 private:
  TessarynInstanceConfig* config;
  PortaudioBackend& backend;
  bool initialised = false;
};
