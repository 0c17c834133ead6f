/*
 * Carries the edited StreamSettings into the running encoder by comparing each value with the
 * AppliedSettings copy and writing only the differences into the atomic EncoderSettings, the
 * ApplyTarget's destination ring, sound card and streaming request, and the sample histories.
 * applySettings keeps a fixed order: the bit rate is pushed before the destinations because
 * `active` reads the applied bit rate, and the rate limit is derived from the bit rate and
 * redundancy already pushed. Each changed destination slot posts a remove for its live sender id
 * and an add under a fresh id. The slot actions keep ids consistent when slots are cleared or
 * copied.
 */
#include "settings/ApplySettings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio/OldSamples.h"
#include "settings/AppliedSettings.h"
#include "settings/ApplyTarget.h"
#include "settings/StreamSettings.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

// The interface choice that binds to no adapter.
constexpr const char* kAutomaticInterface = "Automatic";

// Writes both the applied copy and the encoder value only on a difference, so an unchanged setting
// costs no store.
template <typename T, typename A>
void push(T value, T& applied, A& encoder) {
  if (value != applied) {
    applied = value;
    encoder.store(value, std::memory_order_relaxed);
  }
}

// At most length characters of from, then a terminating zero.
void copyBounded(char* to, const char* from, size_t length) {
  const size_t n = strnlen(from, length);
  std::memmove(to, from, n);
  to[n] = '\0';
}

// Posts a remove for the slot's id with empty texts. The slot is then marked kRemovedDestination
// either way, so `destId >= 0` no longer holds and no later pass posts a second remove for it.
void postRemove(ApplyContext& c, int slot) {
  const int id = c.applied.destId[slot];
  if (!c.target.postDestinationCommand("", "", "", false, id, true)) {
    c.config.logger.log(TessaLogger::kError, "Destination buffer full, cannot change more destinations");
  }
  c.applied.destId[slot] = AppliedSettings::kRemovedDestination;
}

void postAdd(ApplyContext& c, int slot) {
  AppliedSettings& a = c.applied;
  char port[16];
  // The port goes to the sender as decimal text, for example 8854 becomes "8854".
  std::snprintf(port, sizeof port, "%d", a.destPort[slot]);
  // The "Automatic" choice goes out as an empty interface name, which binds to no adapter.
  const char* interfaceName =
      std::strcmp(a.destInterfaceName[slot], kAutomaticInterface) == 0 ? "" : a.destInterfaceName[slot];
  // The id is taken before posting, so every add uses a new one even when the post then fails.
  const int32_t id = c.target.takeDestinationId();
  if (c.target.postDestinationCommand(a.destHost[slot], port, interfaceName, true, id, false)) {
    a.destId[slot] = id;
  } else {
    c.config.logger.log(TessaLogger::kError, "Destination buffer full, cannot add more destinations");
    // On a full ring the slot keeps no id.
    a.destId[slot] = AppliedSettings::kNoDestination;
  }
}

// With `active` true, a slot counts as changed when its enabled flag differs, or when it is
// enabled on both sides and its host, interface or port differ. With `active` false, every enabled
// slot counts as changed. For example, moving an enabled slot from port 8854 to 8855 removes the
// old id and posts an add under a new one.
void applyDestinations(ApplyContext& c, bool active) {
  const StreamSettings& s = c.settings;
  AppliedSettings& a = c.applied;
  for (int i = 0; i < StreamSettings::kDestinationCount; ++i) {
    bool changed;
    if (active) {
      changed = a.destEnabled[i] != s.destEnabled[i];
      if (!changed && a.destEnabled[i] && s.destEnabled[i]) {
        changed = std::strncmp(a.destHost[i], s.destHost[i], StreamSettings::kHostLength) != 0 ||
                  std::strncmp(a.destInterfaceName[i], s.destInterfaceName[i], StreamSettings::kInterfaceNameLength) !=
                      0 ||
                  a.destPort[i] != s.destPort[i];
      }
    } else {
      changed = a.destEnabled[i];
    }
    if (!changed) continue;
    // The live destination goes first, so the sender never holds the old and the new address for
    // one slot.
    if (a.destId[i] >= 0) postRemove(c, i);
    // When inactive every slot ends disabled. A disabled slot's applied host, interface and port
    // stay as they were.
    a.destEnabled[i] = active && s.destEnabled[i];
    if (a.destEnabled[i]) {
      copyBounded(a.destHost[i], s.destHost[i], StreamSettings::kHostLength);
      copyBounded(a.destInterfaceName[i], s.destInterfaceName[i], StreamSettings::kInterfaceNameLength);
      a.destPort[i] = s.destPort[i];
      postAdd(c, i);
    }
  }
}

}  // namespace

int rateLimitBytesPerSecond(int bitRateKbps, int redundancySpan, int redundancyOverhead, int rateExtraKbps,
                            int& totalKbps) {
  // Example: 320 kbit/s with span 4 and overhead 1 gives r = 320000 × 5 / 4 = 400000 and totalKbps
  // = 400. With an allowance of 16 the result is (400 + 16) × 125 = 52000 bytes per second.
  int64_t r = static_cast<int64_t>(bitRateKbps) * 1000;
  // The 64-bit intermediate keeps bit rate × 1000 × (overhead + span) from overflowing int.
  if (redundancyOverhead > 0 && redundancySpan > 0) r = r * (redundancyOverhead + redundancySpan) / redundancySpan;
  // Rounded up to whole kbit/s: 256 kbit/s with span 3 and overhead 1 gives 341333, which becomes
  // 342.
  totalKbps = static_cast<int>((r + 999) / 1000);
  return static_cast<int>((static_cast<int64_t>(totalKbps) + rateExtraKbps) * 125);
}

void applySettings(ApplyContext& c) {
  StreamSettings& s = c.settings;
  AppliedSettings& a = c.applied;
  EncoderSettings& e = c.config.encoderSettings;

  // Steps 1 to 4: version, Plus, bit rate, variable bit rate.
  push(s.streamVersion, a.streamVersion, e.streamVersion);
  // Plus exists only from version 3 (shown as "4"). Without Plus, version 0 takes bitRateV1 and
  // versions 1 to 3 take bitRateV2.
  const bool plus = s.streamVersion >= 3 && s.plusMode;
  const int bitRate = plus ? s.bitRatePlus : (s.streamVersion == 0 ? s.bitRateV1 : s.bitRateV2);
  push(bitRate, a.bitRateKbps, e.bitRateKbps);
  push(plus, a.plusMode, e.plusMode);
  // Variable bit rate is pushed as false whenever Plus is off, whatever the switch says.
  push(plus && s.variableBitRate, a.variableBitRate, e.variableBitRate);
  push(s.vbrNoiseLevel, a.vbrNoiseLevel, e.vbrNoiseLevel);
  push(s.vbrMaximum, a.vbrMaximum, e.vbrMaximum);

  // Steps 5 and 6: the destination slots.
  const bool active = s.streamingEnabled && a.bitRateKbps > 0;
  // `active` uses the applied bit rate just pushed, so a bit rate of 0 or below takes every
  // destination down here and stops streaming in step 15.
  applyDestinations(c, active);

  // Step 7: the input device. The stream looks its name up at every open, so
  // the card stays the configured one when the library's list changes.
  char currentName[EncoderSettings::kTextCapacity];
  e.readText(EncoderSettings::kInputDeviceName, currentName, sizeof currentName);
  // The name is compared with the text EncoderSettings holds, not with the applied copy. This way
  // a renamed card restarts the stream even when its index is unchanged.
  const bool nameChanged = std::strncmp(currentName, s.inputDeviceName, sizeof currentName) != 0;
  if (nameChanged) e.writeText(EncoderSettings::kInputDeviceName, s.inputDeviceName);
  if (s.inputDevice != a.inputDevice || nameChanged) {
    a.inputDevice = s.inputDevice;
    e.restartRequested.store(true);
    c.target.changeSoundcard(s.inputDevice);
  }
  // Step 8: the input sample rate, which the histories follow.
  if (s.sampleRate != a.sampleRate) {
    // Either history may be null and is then skipped.
    for (OldSamples* history : c.histories) {
      if (history != nullptr) history->setInputRate(s.sampleRate);
    }
    a.sampleRate = s.sampleRate;
    e.sampleRate.store(s.sampleRate);
    e.restartRequested.store(true);
  }
  // Step 9: tilt and gain.
  push(s.tiltEnabled, a.tiltEnabled, e.tiltEnabled);
  push(s.tiltRc, a.tiltRc, e.tiltRc);
  push(s.inputGain, a.inputGain, e.inputGain);
  // Step 10: redundancy; either value 0 switches it off.
  const bool redundancy = s.redundancySpan != 0 && s.redundancyOverhead != 0;
  // Either value at 0 pushes 0 for both. For example, span 4 with overhead 0 applies span 0 and
  // overhead 0.
  push(redundancy ? s.redundancySpan : 0, a.redundancySpan, e.redundancySpan);
  push(redundancy ? s.redundancyOverhead : 0, a.redundancyOverhead, e.redundancyOverhead);
  // Step 11: the rate limit.
  const int limit = rateLimitBytesPerSecond(a.bitRateKbps, a.redundancySpan, a.redundancyOverhead, s.rateExtraKbps,
                                            s.totalKbps);
  // The limit is recomputed on every apply but reaches the encoder only when it differs. totalKbps
  // is written back into the StreamSettings whether or not the limit changed.
  push(limit, a.rateLimit, e.rateLimit);
  // Step 12.
  push(s.keyFrameInterval, a.keyFrameInterval, e.keyFrameInterval);
  // Step 13: the switch alone decides protection. Without a valid key the
  // sender withholds every packet, so the stream never leaves in clear;
  // keyPresent is only what the GUI shows.
  char key[EncoderSettings::kTextCapacity];
  e.readText(EncoderSettings::kActiveStreamKey, key, sizeof key);
  bool keyPresent = key[0] != '\0';
  e.readText(EncoderSettings::kPendingStreamKey, key, sizeof key);
  keyPresent = keyPresent || key[0] != '\0';
  // The local copy of the key is zeroed before the buffer goes out of scope.
  std::memset(key, 0, sizeof key);
  s.keyPresent = keyPresent;
  push(s.protectionSwitch, a.protectionEnabled, e.protectionEnabled);
  // Step 14: GPS; everything but the reception delay restarts the stream.
  if (s.gpsEnabled != a.gpsEnabled) {
    a.gpsEnabled = s.gpsEnabled;
    e.gpsEnabled.store(s.gpsEnabled);
    e.restartRequested.store(true);
  }
  // The comparison and the copy are both bounded to kDeviceNameLength, so the applied name always
  // stays terminated.
  if (std::strncmp(s.gpsDeviceName, a.gpsDeviceName, StreamSettings::kDeviceNameLength) != 0) {
    copyBounded(a.gpsDeviceName, s.gpsDeviceName, StreamSettings::kDeviceNameLength);
    e.writeText(EncoderSettings::kGpsDeviceName, a.gpsDeviceName);
    e.restartRequested.store(true);
  }
  if (s.gpsDeviceNumber != a.gpsDeviceNumber) {
    a.gpsDeviceNumber = s.gpsDeviceNumber;
    e.gpsDeviceNumber.store(s.gpsDeviceNumber);
    e.restartRequested.store(true);
  }
  if (s.gpsBaudRate != a.gpsBaudRate) {
    a.gpsBaudRate = s.gpsBaudRate;
    e.gpsBaudRate.store(s.gpsBaudRate);
    e.restartRequested.store(true);
  }
  push(s.gpsReceptionDelay, a.gpsReceptionDelay, e.gpsReceptionDelay);
  // Step 15: the streaming request; stopping forgets what was applied.
  if (active != a.running) {
    a.running = active;
    c.target.setEnabled(active);
    // After the reset, the next active apply sees every value as changed and re-adds each enabled
    // destination under a new id.
    if (!active) a.reset();
  }
}

// An out-of-range slot is ignored. The slot ends unused (port 8854, no id) even when its remove is
// skipped because another slot still names the id.
void clearAppliedDestination(ApplyContext& c, int slot) {
  if (slot < 0 || slot >= AppliedSettings::kDestinationCount) return;
  const int id = c.applied.destId[slot];
  if (id >= 0 && !c.applied.idHeldElsewhere(id, slot)) postRemove(c, slot);
  c.applied.resetDestination(slot);
}

void copyAppliedDestination(ApplyContext& c, int from, int to) {
  AppliedSettings& a = c.applied;
  if (from < 0 || from >= AppliedSettings::kDestinationCount || to < 0 || to >= AppliedSettings::kDestinationCount ||
      from == to) {
    return;
  }
  // The row overwritten here would otherwise keep sending with no slot naming it.
  const int overwritten = a.destId[to];
  // The remove is skipped when `from` already carries the same id, or when another slot still
  // names it and keeps it alive.
  if (overwritten >= 0 && overwritten != a.destId[from] && !a.idHeldElsewhere(overwritten, to)) postRemove(c, to);
  a.destEnabled[to] = a.destEnabled[from];
  copyBounded(a.destHost[to], a.destHost[from], StreamSettings::kHostLength);
  copyBounded(a.destInterfaceName[to], a.destInterfaceName[from], StreamSettings::kInterfaceNameLength);
  a.destPort[to] = a.destPort[from];
  // Both slots now name one id, so clearing either one later leaves the destination live through
  // idHeldElsewhere.
  a.destId[to] = a.destId[from];
}
