/*
 * Puts the detected default input device into the sound-card choice; after a load it only replaces
 * a choice left undetected with no device named.
 */
#include "app/DetectedInputDevice.h"

#include <cstring>

#include "params/PEnum.h"

namespace {
bool namesNoDevice(const char* text) {
  return text[0] == '\0' || std::strcmp(text, "No sound cards found") == 0;
}
}  // namespace

void useDetectedInputDevice(PEnum* device, int detected, bool afterLoad) {
  if (device == nullptr || detected < 0) return;
  if (afterLoad && !(device->notDetected && namesNoDevice(device->unknownText))) return;
  device->setValue(detected);
}
