#pragma once

#include <cstdint>

// State record of the time-stamp alignment, copied whole to the status object
// and read by the web pages.
struct TimeStampStats {
  bool active = false;       // GPS time present and stamping
  uint8_t flags3[3] = {};    // always 0
  int32_t state = 0;         // 0 inactive / initial lock, 2 (<20 offsets), 4 (<32), 1 locked
  uint8_t flags2[2] = {};    // always 0
  int64_t reserved64 = 0;    // always 0
  float reservedFloat = 3600.0f;
  int32_t reservedInt = 0;
  int32_t receivedAtStamp = 0;  // reader's latest second at the last stamp
  int32_t latestReceived = 0;   // reader's latest second, updated every second
  int32_t reservedInts[5] = {};
  float meanOffset = 0.0f;   // seconds
  float sampleRate = 0.0f;   // input samples per second given with the last stamp
};
