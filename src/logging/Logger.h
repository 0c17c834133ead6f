#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "logging/LogEntry.h"
#include "logging/LogSink.h"

namespace TessaLogger {

struct LoggerShared;

// The instance's logger: any thread formats an entry into a fixed buffer on its
// own stack and pushes it into a bounded lock-free queue of 256 entries; the
// logger thread hands the entries to the sinks. Producers never block: a full
// queue loses the entry.
class Logger {
 public:
  Logger();  // starts the logger thread; logging disabled
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Formats at most 510 characters plus a newline, stamps and queues the entry.
  // Nothing is formatted while the logger is disabled. No heap allocation.
  template <typename... Args>
  void log(int level, fmt::format_string<Args...> format, Args&&... args) noexcept {
    if (!isEnabled()) return;
    char buffer[512] = {};
    const auto result = fmt::format_to_n(buffer, sizeof buffer, format, std::forward<Args>(args)...);
    const size_t n = result.size;
    buffer[std::min<size_t>(n, 510)] = '\n';
    buffer[std::min<size_t>(n + 1, 511)] = '\0';
    (void)enqueue(LogEntry::make(level, buffer));
  }

  void warning(fmt::format_string<const char*&> format, const char* argument) noexcept {
    log(kWarning, format, argument);
  }

  // Pushes one entry; false when the queue is full (the entry is lost).
  bool enqueue(const LogEntry& entry) noexcept;

  // Sinks are added during set-up, before logging is enabled.
  void addSink(std::shared_ptr<LogSink> sink);
  void setEnabled(bool enabled) noexcept;
  bool isEnabled() const noexcept;

  // Disables logging, queues the stop entry (retried every 10 ms while the queue
  // is full) and waits at most the stop time-out (2000 ms) for the thread to finish.
  void stop() noexcept;
  // Tests only: the stop time-out, for the stops that follow.
  void setStopTimeoutMsForTest(int ms) noexcept { stopTimeoutMs = ms; }

 private:
  // Everything the logger thread touches (queue, sinks, line buffer, flags).
  // The thread holds its own share, so a thread released by stop() after the
  // time-out never uses freed memory.
  std::shared_ptr<LoggerShared> shared;
  std::thread thread;
  int stopTimeoutMs = 2000;
};

}  // namespace TessaLogger
