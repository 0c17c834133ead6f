#pragma once

#include <cstddef>

#include "logging/LogEntry.h"

namespace TessaLogger {

// Eight-character level name of the log line ("    info", "--------Trace", ...).
const char* levelName(int level) noexcept;

// "YYYY-MM-DD hh:mm:ss.mmm <level>: <text>" in local time, ending with a
// newline; at most 511 characters plus NUL. Returns the length.
size_t formatLogLine(const LogEntry& entry, char (&line)[512]) noexcept;

}  // namespace TessaLogger
