#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogSink.h"
#include "settings/TessarynInstanceConfig.h"

// Collects the texts of the instance logger's entries for assertions. The
// logger delivers on its own thread; waitFor polls until a count is reached.
class LogCapture final : public TessaLogger::LogSink {
 public:
  LogCapture() : LogSink(TessaLogger::kDebug) {}

  static std::shared_ptr<LogCapture> attach(TessarynInstanceConfig& config) {
    auto sink = std::make_shared<LogCapture>();
    config.logger.addSink(sink);
    config.logger.setEnabled(true);
    return sink;
  }

  void write(const char*, size_t) override {}
  bool wantsText() const override { return false; }
  void writeEntry(const TessaLogger::LogEntry& entry) override {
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

  // Waits up to two seconds until `fragment` has appeared `times` times.
  bool waitFor(const std::string& fragment, size_t times = 1) const {
    for (int i = 0; i < 200; ++i) {
      if (count(fragment) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Lets the logger thread deliver what is queued (it polls every 100 ms).
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

 private:
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};
