#pragma once

#include <cstdint>

#include "gps/TimeStampStats.h"

// What the status page shows of the uptime and the time-stamp alignment; the
// parameter model stores these into its status parameters.
struct TimeStampStatusTexts {
  char uptime[64] = {};    // "0 days, 23:59:59", "1 day, 0:00:00"
  char nmeaTime[64] = {};  // "1:00:00", or "1:00:05 (not matched to pulse)"
  char offset[64] = {};    // "0.125 seconds"
  char samples[64] = {};   // "192000.0 samples"; "" without NMEA time
  bool gpsLock = false;    // lock state 1
  bool nmeaPresent = false;
};

// Whole seconds since the first call in the process (steady clock). The first
// call fixes the start, safely against concurrent first calls.
int64_t uptimeSeconds() noexcept;

// The texts and flags for a copy of the alignment record and an uptime.
TimeStampStatusTexts makeTimeStampStatusTexts(const TimeStampStats& stats, int64_t uptimeSeconds) noexcept;
