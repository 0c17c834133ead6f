#pragma once

// Shared helpers of the network tests: a log sink that keeps every line, and
// access to the messages posted to an instance.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogSink.h"
#include "settings/TessarynInstanceConfig.h"

namespace nettest {

class LineRecorder final : public TessaLogger::LogSink {
 public:
  LineRecorder() : LogSink(0) {}

  void write(const char* text, size_t length) override {
    std::lock_guard lock(mutex);
    lines.emplace_back(text, length);
    changed.notify_all();
  }

  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }

  int count(const std::string& part) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  bool contains(const std::string& part) { return count(part) > 0; }

  // Waits until a line holding `part` has arrived. The default limit only ends
  // a hang: a case that passes never meets it, however busy the machine.
  bool waitFor(const std::string& part, std::chrono::milliseconds limit = std::chrono::minutes(5)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] {
      for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
};

// An instance whose logger writes every level into a recorder.
struct RecordedInstance {
  RecordedInstance() : recorder(std::make_shared<LineRecorder>()) {
    config.logger.addSink(recorder);
    config.logger.setEnabled(true);
  }

  // Everything logged before this call has reached the recorder.
  void drainLog() {
    static int serial = 0;
    const std::string marker = "--drain-marker-" + std::to_string(++serial) + "--";
    config.logger.log(TessaLogger::kCritical, "{}", marker.c_str());
    recorder->waitFor(marker);
  }

  int logCount(const std::string& part) {
    drainLog();
    return recorder->count(part);
  }

  struct Posted {
    int kind;
    std::string text;
  };
  std::vector<Posted> posted() {
    MessageRecord records[16];
    const int n = config.messages.copyHeldRecords(records, 16);
    std::vector<Posted> out;
    for (int i = 0; i < n; ++i) out.push_back({records[i].kind, records[i].text});
    return out;
  }
  int postCount(const std::string& part, int kind = -1) {
    int n = 0;
    for (const auto& p : posted()) n += (p.text.find(part) != std::string::npos && (kind < 0 || p.kind == kind)) ? 1 : 0;
    return n;
  }

  TessarynInstanceConfig config;
  std::shared_ptr<LineRecorder> recorder;
};

inline std::string toHex(const uint8_t* data, size_t n) {
  std::string out;
  char byte[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    out += byte;
  }
  return out;
}

}  // namespace nettest
