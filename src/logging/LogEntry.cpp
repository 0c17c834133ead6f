/*
 * Builds log entries whose text is zero-filled, so the copied record carries no stale bytes,
 * stamped with system time in 100-ns ticks.
 */
#include "logging/LogEntry.h"

#include <cstring>

#include "platform/Clock.h"

namespace TessaLogger {

LogEntry LogEntry::make() noexcept { return make(kDebug, ""); }

LogEntry LogEntry::make(int level, const char* message) noexcept {
  LogEntry entry;
  entry.level = level;
  std::memset(entry.text, 0, sizeof entry.text);
  if (message != nullptr) std::strncpy(entry.text, message, sizeof entry.text - 1);
  entry.time = Platform::systemTime100ns();
  return entry;
}

}  // namespace TessaLogger
