#pragma once

#include <memory>
#include <vector>

#include "logging/LogEntry.h"
#include "logging/LogSink.h"

namespace TessaLogger {

// Hands entries to an ordered list of sinks. Sinks are added during set-up and
// never removed while entries flow; dispatch runs on one thread at a time.
class LogSinker {
 public:
  virtual ~LogSinker() = default;

  void addSink(std::shared_ptr<LogSink> sink);
  void dispatch(const LogEntry& entry);
  void releaseSinks() noexcept;

 private:
  std::vector<std::shared_ptr<LogSink>> sinks;
  char line[512] = {};
};

}  // namespace TessaLogger
