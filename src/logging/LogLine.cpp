/*
 * Turns a log entry into one text line: the local date and time with milliseconds, the level name
 * from a fixed table, then the text.
 */
#include "logging/LogLine.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "platform/Clock.h"

namespace TessaLogger {

const char* levelName(int level) noexcept {
  static const char* const kNames[] = {"   debug", "   trace", "    info", " warning", "   error",
                                       "critical", "--------Shutdown", "--------Trace", "--------End trace"};
  // Levels outside 0..8 get an empty name.
  if (level < 0 || level > 8) return "";
  return kNames[level];
}

size_t formatLogLine(const LogEntry& entry, char (&line)[512]) noexcept {
  const std::time_t seconds = static_cast<std::time_t>(entry.time / 10000000);
  // Example: 12345678 ticks → 1234 → 234 ms.
  const int milliseconds = static_cast<int>((entry.time / 10000) % 1000);
  std::tm local{};
  Platform::toLocalTime(seconds, local);
  const auto result = fmt::format_to_n(line, sizeof line, "{:d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d} {}: {}",
                                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min, local.tm_sec, milliseconds, levelName(entry.level), entry.text);
  size_t n = result.size;
  // Up to 510 characters leaves room for an added newline and the NUL; longer output is cut to 510
  // characters plus a newline.
  if (n <= 510) {
    if (n == 0 || line[n - 1] != '\n') line[n++] = '\n';
  } else {
    n = 511;
    line[510] = '\n';
  }
  line[n] = '\0';
  return n;
}

}  // namespace TessaLogger
