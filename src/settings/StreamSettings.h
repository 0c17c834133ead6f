#pragma once

#include <cstdint>

// The editable copy of the stream configuration. The page pass copies the
// parameter values into it, the parameter tree takes its defaults from it, and
// applySettings pushes its differences into the running encoder and sender.
// Every text is a fixed array with room for a terminating zero after the
// stated length.
struct StreamSettings {
  static constexpr int kDestinationCount = 100;
  static constexpr int kHostLength = 64;
  static constexpr int kInterfaceNameLength = 64;
  static constexpr int kPasswordLength = 128;
  static constexpr int kKeyLength = 32;
  static constexpr int kDeviceNameLength = 256;

  StreamSettings() {
    for (int i = 0; i < kDestinationCount; ++i) {
      destEnabled[i] = false;
      destInterfaceIndex[i] = -1;
      destPort[i] = 8854;
    }
  }

  bool streamingEnabled = true;  // no parameter turns it off
  int streamVersion = 3;         // StreamVersion 0..3, shown "1".."4"  (6637)
  bool destEnabled[kDestinationCount];                               // 4217 + i
  char destHost[kDestinationCount][kHostLength + 1] = {};            // 4317 + i
  int destInterfaceIndex[kDestinationCount];                         // 4653 + i: IPv4 as number, 0 = "Automatic"
  char destInterfaceName[kDestinationCount][kInterfaceNameLength + 1] = {};  // 4653 + i: choice text
  int destPort[kDestinationCount];                                   // 4417 + i
  char keyPassword[kPasswordLength + 1] = {};  // 11284; the key action reads and empties it
  char keyEntry[kKeyLength + 1] = {};          // 11286; the key action reads and empties it
  char keyText[kKeyLength + 1] = {};           // 5350: the stream key shown and stored
  bool plusMode = false;                       // 8088
  bool variableBitRate = false;                // 8094
  int vbrNoiseLevel = 32;                      // 8095
  int vbrMaximum = 0;                          // 8096
  int bitRateV1 = 320;                         // 4016, kbit/s
  int bitRateV2 = 320;                         // 6682, kbit/s
  int bitRatePlus = 256;                       // 8089, kbit/s
  float keyFrameInterval = 0.5f;               // 4169, seconds
  bool protectionSwitch = false;               // 5349
  int redundancySpan = 64;                     // 4588, stream packets per group
  int redundancyOverhead = 4;                  // 4589, redundancy packets per group
  int rateExtraKbps = 100;                     // 4590
  int totalKbps = 0;                           // written by applySettings
  int inputDevice = -1;                        // 9051, -1 = none chosen
  char inputDeviceName[kDeviceNameLength + 1] = {};  // 9051's text; empty while none is chosen
  int sampleRate = 192000;                     // Hz
  float inputGain = 1.0f;                      // 542
  bool tiltEnabled = false;                    // 457
  float tiltRc = 5.0f;                         // 458, seconds
  bool gpsEnabled = false;                     // 6679
  int gpsDeviceNumber = -1;                    // 6759
  int gpsBaudRate = 9600;                      // 8213; the receiver's usual rate, an entry of the table
  char gpsDeviceName[kDeviceNameLength + 1] = {};  // 6760
  float gpsReceptionDelay = 0.05f;             // 7776, seconds
  bool keyPresent = false;                     // written by applySettings
};
