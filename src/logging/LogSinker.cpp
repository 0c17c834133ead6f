/*
 * Passes each entry to every sink, in the order added, whose minimum level does not exceed the
 * entry's level.
 */
#include "logging/LogSinker.h"

#include "logging/LogLine.h"

namespace TessaLogger {

void LogSinker::addSink(std::shared_ptr<LogSink> sink) { sinks.push_back(std::move(sink)); }

void LogSinker::dispatch(const LogEntry& entry) {
  size_t length = 0;
  bool formatted = false;
  for (const auto& held : sinks) {
    const std::shared_ptr<LogSink> sink = held;
    if (sink->minimumLevel > entry.level) continue;
    if (sink->wantsText()) {
      // Formats at most once per entry, on the first text sink; later text sinks reuse the same
      // buffer and length.
      if (!formatted) {
        length = formatLogLine(entry, line);
        formatted = true;
      }
      sink->write(line, length);
    } else {
      sink->writeEntry(entry);
    }
  }
}

void LogSinker::releaseSinks() noexcept { sinks.clear(); }

}  // namespace TessaLogger
