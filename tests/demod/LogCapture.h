#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/LogEntry.h"
#include "logging/LogSink.h"
#include "support/LogDrain.h"
#include "platform/DeadlineScale.h"
#include "settings/TessarynInstanceConfig.h"

// Collects the texts of the instance logger's entries for assertions. The
// logger delivers on its own thread; waitFor polls until a count is reached.
class LogCapture final : public TessaLogger::LogSink {
 public:
  LogCapture() : LogSink(TessaLogger::kDebug) {}

  static std::shared_ptr<LogCapture> attach(TessarynInstanceConfig& config) {
    auto sink = std::make_shared<LogCapture>();
    sink->logger = &config.logger;
    config.logger.addSink(sink);
    config.logger.setEnabled(true);
    return sink;
  }

  void write(const char*, size_t) override {}
  bool wantsText() const override { return false; }
  void writeEntry(const TessaLogger::LogEntry& entry) override {
    if (drainMarkerSeen(entry.text, drained)) return;
    std::lock_guard lock(mutex);
    std::string text(entry.text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }

  std::vector<std::string> snapshot() const {
    std::lock_guard lock(mutex);
    return lines;
  }

  size_t count(const std::string& fragment) const {
    size_t n = 0;
    for (const auto& line : snapshot()) n += line.find(fragment) != std::string::npos;
    return n;
  }

  // Waits until `fragment` has appeared `times` times; the limit only ends a hang.
  bool waitFor(const std::string& fragment, size_t times = 1) const {
    for (int i = 0; i < 3000 * Platform::kDeadlineScale; ++i) {  // 30 s
      if (count(fragment) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Returns once every entry queued before the call has reached this sink: a
  // marker queued behind them has come out. The queue loses an entry while it
  // is full, so a lost marker is queued again.
  void drain() {
    drainLogger(*logger, drained, ++drains);
  }

 private:
  TessaLogger::Logger* logger = nullptr;
  int drains = 0;
  std::atomic<int> drained{0};
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};
