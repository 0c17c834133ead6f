#pragma once

// An instance configuration for encoder tests whose log lines can be read back once, at the
// end (reading stops the logger, so every queued entry has reached the sink).

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "logging/LogSink.h"
#include "settings/TessarynInstanceConfig.h"

namespace RarerudTest {

class LineSink final : public TessaLogger::LogSink {
 public:
  LineSink() : LogSink(0) {}
  void write(const char*, size_t) override {}
  bool wantsText() const override { return false; }
  void writeEntry(const TessaLogger::LogEntry& entry) override {
    std::string text(entry.text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::lock_guard lock(mutex);
    lines.emplace_back(entry.level, std::move(text));
  }
  std::vector<std::pair<int, std::string>> taken() {
    std::lock_guard lock(mutex);
    return lines;
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> lines;
};

class LoggedConfig {
 public:
  explicit LoggedConfig(bool logging = true) : sink(std::make_shared<LineSink>()) {
    config.logger.addSink(sink);
    config.logger.setEnabled(logging);
  }
  TessarynInstanceConfig* get() { return &config; }

  std::vector<std::pair<int, std::string>> stopAndTakeLines() {
    config.logger.stop();
    return sink->taken();
  }
  int count(const std::vector<std::pair<int, std::string>>& lines, int level, const std::string& text) {
    int n = 0;
    for (const auto& [l, t] : lines) n += (l == level && t == text) ? 1 : 0;
    return n;
  }

 private:
  std::shared_ptr<LineSink> sink;
  TessarynInstanceConfig config;
};

} // namespace RarerudTest
