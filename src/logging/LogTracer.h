#pragma once

#include <memory>

#include "logging/LogSink.h"
#include "logging/LogSinker.h"

namespace TessaLogger {

// Keeps the most recent trace entries in memory and passes every other entry on
// to the sinks behind it. A warning or worse replays the kept trace entries,
// oldest first with their own times, between a "--------Trace" and a
// "--------End trace" marker, so a log file shows what led up to a problem
// without holding every trace line. Runs on the logger thread only.
class LogTracer final : public LogSink, public LogSinker {
 public:
  static constexpr int kRingSize = 512;

  explicit LogTracer(int minimumLevel = 0);

  void write(const char*, size_t) override {}
  void writeEntry(const LogEntry& entry) override;
  bool wantsText() const override { return false; }

  int heldCount() const noexcept { return count; }

 private:
  std::unique_ptr<LogEntry[]> traceRing;  // kRingSize entries, allocated once
  int writeIndex = 0;
  int count = 0;
};

}  // namespace TessaLogger
