/*
 * Gives the applied copy its reset values, clears single destination slots and checks whether a
 * destination id is shared between slots, the check that clearing and copying slots rely on.
 */
#include "settings/AppliedSettings.h"

#include <cstring>

void AppliedSettings::reset() {
  running = false;
  streamVersion = -1;
  inputGain = -1.0f;
  for (int i = 0; i < kDestinationCount; ++i) {
    destEnabled[i] = false;
    destHost[i][0] = '\0';
    destInterfaceName[i][0] = '\0';
    destPort[i] = -1;
    destId[i] = kNoDestination;
  }
  plusMode = false;
  variableBitRate = false;
  vbrNoiseLevel = -1;
  vbrMaximum = 0;
  bitRateKbps = -1;
  keyFrameInterval = -1.0f;
  protectionEnabled = false;
  redundancySpan = 0;
  redundancyOverhead = 0;
  rateLimit = 0;
  tiltEnabled = false;
  tiltRc = 5.0f;
  gpsEnabled = false;
  gpsDeviceNumber = -1;
  gpsBaudRate = -1;
  gpsDeviceName[0] = '\0';
  gpsReceptionDelay = 0.0f;
  inputDevice = -2;
  sampleRate = -1;
}

void AppliedSettings::resetDestination(int i) {
  // An index outside the slots is ignored.
  if (i < 0 || i >= kDestinationCount) return;
  destEnabled[i] = false;
  // Unlike reset(), which sets -1, an unused slot gets port 8854.
  destPort[i] = 8854;
  destId[i] = kNoDestination;
  destHost[i][0] = '\0';
  destInterfaceName[i][0] = '\0';
}

// Two slots hold one id after copyAppliedDestination copies a slot's id into another. `except` is
// the asking slot, so it does not count itself; an `except` outside the slots makes every slot
// count.
bool AppliedSettings::idHeldElsewhere(int id, int except) const {
  for (int i = 0; i < kDestinationCount; ++i) {
    if (i != except && destId[i] == id) return true;
  }
  return false;
}
