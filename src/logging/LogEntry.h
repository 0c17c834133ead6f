#pragma once

#include <cstdint>

namespace TessaLogger {

// Log levels; 6 to 8 are control entries that never carry text.
enum LogLevel : int {
  kDebug = 0,
  kTrace = 1,
  kInfo = 2,
  kWarning = 3,
  kError = 4,
  kCritical = 5,
  kShutdown = 6,    // asks the logger thread to stop; never reaches a sink
  kTraceBegin = 7,  // start of a replayed trace burst
  kTraceEnd = 8,    // end of a replayed trace burst
};

// One log message, copied by value through the queue (trivially copyable).
struct LogEntry {
  int32_t level;
  char text[513];  // NUL-terminated, at most 512 characters
  int64_t time;    // 100-ns ticks since 1970-01-01 00:00:00 UTC

  // Level 0, empty text, the current time.
  static LogEntry make() noexcept;
  // Zero-filled text with at most 512 characters of `message`, the current time.
  static LogEntry make(int level, const char* message) noexcept;
};

}  // namespace TessaLogger
