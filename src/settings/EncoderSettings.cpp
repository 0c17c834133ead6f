/*
 * Implements the EncoderSettings text slots. Each slot is copied in or out whole under its own
 * mutex, bounded and always NUL-terminated. The stream-key methods take, move or test the pending
 * and active keys.
 */
#include "settings/EncoderSettings.h"

#include <sodium.h>

#include <cstring>

#include "settings/StreamSettings.h"

// A full-length device name in the settings fits its text slot without being cut.
static_assert(EncoderSettings::kTextCapacity == StreamSettings::kDeviceNameLength + 1,
              "a device name of the settings' full length fits its text slot whole");

namespace {
void copyBounded(char* out, size_t outSize, const char* text) {
  if (outSize == 0) return;
  // strncpy leaves the copy unterminated when the text fills outSize - 1 characters, so the last
  // byte is set explicitly.
  std::strncpy(out, text, outSize - 1);
  out[outSize - 1] = '\0';
}
}  // namespace

void EncoderSettings::readText(int index, char* out, size_t outSize) const {
  // at() throws std::out_of_range for an index outside the five slots.
  const Text& t = texts.at(static_cast<size_t>(index));
  std::lock_guard lock(t.mutex);
  copyBounded(out, outSize, t.value);
}

void EncoderSettings::writeText(int index, const char* text) {
  Text& t = texts.at(static_cast<size_t>(index));
  std::lock_guard lock(t.mutex);
  // A null text stores the empty text.
  copyBounded(t.value, sizeof t.value, text != nullptr ? text : "");
}

bool EncoderSettings::takePendingStreamKey(char* out, size_t outSize) {
  Text& t = texts[kPendingStreamKey];
  std::lock_guard lock(t.mutex);
  if (t.value[0] == '\0') return false;
  copyBounded(out, outSize, t.value);
  // Clearing the first byte is enough to make the slot read as empty.
  t.value[0] = '\0';
  return true;
}

bool EncoderSettings::adoptPendingStreamKey() noexcept {
  Text& pending = texts[kPendingStreamKey];
  Text& active = texts[kActiveStreamKey];
  std::lock_guard pendingLock(pending.mutex);
  if (pending.value[0] == '\0') return false;
  // The pending key is locked first, then the active key, the same order streamKeyPresent uses, so
  // the two never wait on each other crosswise.
  std::lock_guard activeLock(active.mutex);
  // The whole buffer is copied, then the pending buffer is zeroed in full, so no key bytes stay
  // behind.
  std::memcpy(active.value, pending.value, sizeof active.value);
  sodium_memzero(pending.value, sizeof pending.value);
  return true;
}

bool EncoderSettings::streamKeyPresent() const noexcept {
  const Text& pending = texts[kPendingStreamKey];
  const Text& active = texts[kActiveStreamKey];
  std::lock_guard pendingLock(pending.mutex);
  std::lock_guard activeLock(active.mutex);
  return pending.value[0] != '\0' || active.value[0] != '\0';
}
