#pragma once

#include "gps/TimeStampStats.h"

class TessarynInstanceConfig;

// Where the running encoder reports what the operator must see: the input level
// (as a message) and the time-stamp state (stored in the configuration).
class TessarynStatus {
 public:
  explicit TessarynStatus(TessarynInstanceConfig* config) : config(config) {}
  virtual ~TessarynStatus() = default;
  TessarynStatus(const TessarynStatus&) = delete;
  TessarynStatus& operator=(const TessarynStatus&) = delete;

  // Called from the audio callback after each level measurement while out of
  // range, and once when back in range. The base only records the flag.
  virtual void inputLevel(bool outOfRange, float level) noexcept;
  virtual void setTimeStampStats(const TimeStampStats& stats) noexcept;

  bool lastOutOfRange() const noexcept { return outOfRange; }

 protected:
  TessarynInstanceConfig* const config;

 private:
  bool outOfRange = false;
};

// The status object that is created: posts the input-level messages with key 6.
class StandaloneTessarynStatus final : public TessarynStatus {
 public:
  using TessarynStatus::TessarynStatus;
  void inputLevel(bool outOfRange, float level) noexcept override;
};
