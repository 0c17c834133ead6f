#pragma once

#include <span>

#include "params/ChoiceEntry.h"

// The eight fixed choice tables, program-wide constants in the order the web
// interface offers them. The tree hands each table's first entry and length to
// its choice parameter.
extern const ChoiceEntry bitrateTableV1[5];      // stream version "1"
extern const ChoiceEntry bitrateTableV2[12];     // stream versions "2" to "4"
extern const ChoiceEntry bitrateTablePlus[14];   // Plus mode
extern const ChoiceEntry vbrMaxBitrateTable[15];
extern const ChoiceEntry vbrNoiseTable[17];      // steps of a 16-bit sample; short text in dB
extern const ChoiceEntry streamVersionTable[4];  // value = StreamVersion 0..3
extern const ChoiceEntry nmeaDeviceTable[16];    // -1 "Other input", COM1..COM15
extern const ChoiceEntry baudRateTable[11];
