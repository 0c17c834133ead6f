#pragma once

#include "settings/StreamSettings.h"

// The stream settings last pushed into the running system, against which
// applySettings decides what changed. Lives in the EncoderHost; applySettings
// and the destination slot actions are its only writers, and their callers
// serialise them. The reset values make the next apply push every value that
// differs from them.
struct AppliedSettings {
  static constexpr int kDestinationCount = StreamSettings::kDestinationCount;
  static constexpr int kNoDestination = -1;       // none created, or the slot was reset
  static constexpr int kRemovedDestination = -2;  // its destination was removed

  AppliedSettings() { reset(); }
  void reset();
  // Slot i back to an unused slot (destEnabled false, port 8854, no id, no texts).
  void resetDestination(int i);
  // True when a slot other than `except` names destination id.
  bool idHeldElsewhere(int id, int except) const;

  bool running;
  int streamVersion;
  float inputGain;
  bool destEnabled[kDestinationCount];
  char destHost[kDestinationCount][StreamSettings::kHostLength + 1];
  char destInterfaceName[kDestinationCount][StreamSettings::kInterfaceNameLength + 1];
  int destPort[kDestinationCount];
  int destId[kDestinationCount];  // sender destination of the slot; >= 0 only while live
  bool plusMode;
  bool variableBitRate;
  int vbrNoiseLevel;
  int vbrMaximum;
  int bitRateKbps;
  float keyFrameInterval;
  bool protectionEnabled;
  int redundancySpan;
  int redundancyOverhead;
  int rateLimit;  // bytes per second
  bool tiltEnabled;
  float tiltRc;
  bool gpsEnabled;
  int gpsDeviceNumber;
  int gpsBaudRate;
  char gpsDeviceName[StreamSettings::kDeviceNameLength + 1];
  float gpsReceptionDelay;
  int inputDevice;
  int sampleRate;
};
