#pragma once

#include <cstddef>

#include "logging/LogEntry.h"

namespace TessaLogger {

// A destination of log entries. A sink that wants text receives the formatted
// log line; one that does not receives the entry itself.
class LogSink {
 public:
  explicit LogSink(int minimumLevel) : minimumLevel(minimumLevel) {}
  virtual ~LogSink() = default;
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  virtual void write(const char* text, size_t length) = 0;
  virtual void writeEntry(const LogEntry& entry) { (void)entry; }
  virtual bool wantsText() const { return true; }
  virtual void flush() {}

  const int minimumLevel;
};

}  // namespace TessaLogger
