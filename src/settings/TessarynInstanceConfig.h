#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/SampleHook.h"
#include "gps/TimeStampStats.h"
#include "logging/Logger.h"
#include "logging/MessageList.h"
#include "settings/EncoderSettings.h"

class TessarynStatus;
class TessarynStandaloneController;

// The per-instance meeting point of the settings side and the running threads.
// Exactly one exists (instance 0); shared by pointer for the life of the program.
class TessarynInstanceConfig {
 public:
  TessarynInstanceConfig();  // logger thread started, logging disabled, stats zeroed
  ~TessarynInstanceConfig();
  TessarynInstanceConfig(const TessarynInstanceConfig&) = delete;
  TessarynInstanceConfig& operator=(const TessarynInstanceConfig&) = delete;

  EncoderSettings encoderSettings;
  TessaLogger::Logger logger;
  MessageList messages;
  // Slot 0: every input buffer as delivered; slot 1: every chunk after the input
  // gain. Filled at start-up before any audio source exists, never replaced.
  std::array<std::shared_ptr<SampleHook>, 6> sampleHooks;
  uint64_t cpuAffinityMask = 0;  // applied whole; 0 leaves affinities alone
  // The raw RDS level of the latest block, as the encoder side computed it
  // (relaxed: a display value, no ordering with anything else).
  std::atomic<float> rdsLevel{0.0f};
  // The controller that registers itself; null until then.
  TessarynStandaloneController* standaloneController = nullptr;

  std::shared_ptr<TessarynStatus> getStatus() const;
  void setStatus(std::shared_ptr<TessarynStatus> status);

  void setTimeStampStats(const TimeStampStats& stats) noexcept;
  TimeStampStats getTimeStampStats() const noexcept;

  TessaLogger::Logger& getLogger() noexcept { return logger; }

 private:
  mutable std::mutex statusMutex;
  std::shared_ptr<TessarynStatus> status;
  mutable std::mutex statsMutex;  // a reader never sees a half-written record
  TimeStampStats timeStampStats;
};
