#pragma once

// An instance configuration whose log entries and posted messages a test can
// read back. Read them once, at the end: logLines() stops the logger so that
// every queued entry has reached the sink.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "logging/ErrorList.h"
#include "logging/LogSink.h"
#include "settings/TessarynInstanceConfig.h"
#include "support/AudioTestSupport.h"

namespace CodecTest {

// The log sink of the codec tests: every entry as {level, text}.
using CapturingSink = LogCapture;

class RecordingErrorList final : public ErrorList {
 public:
  void addMessage(const char* text, int key) override {
    std::lock_guard lock(mutex);
    messages.emplace_back(text, key);
  }
  void replaceByKey(int, const char* text, int key) override { addMessage(text, key); }
  std::vector<std::pair<std::string, int>> taken() {
    std::lock_guard lock(mutex);
    return messages;
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> messages;
};

class CodecTestConfig {
 public:
  CodecTestConfig() : sink(std::make_shared<CapturingSink>()) {
    config.logger.addSink(sink);
    config.logger.setEnabled(true);
    config.messages.handOver(&errors);
  }

  TessarynInstanceConfig& instance() { return config; }

  // Stops the logger (once) and returns every entry as {level, text}.
  std::vector<std::pair<int, std::string>> logLines() {
    config.logger.stop();
    return sink->snapshot();
  }

  int countLogged(int level, const std::string& text) {
    int n = 0;
    for (const auto& [entryLevel, entryText] : logLines()) n += (entryLevel == level && entryText == text) ? 1 : 0;
    return n;
  }

  // The sink itself, for a wait on an entry while the logger still runs.
  const CapturingSink& capture() const { return *sink; }

  // Posted message texts (with their date prefix) and keys.
  std::vector<std::pair<std::string, int>> posted() { return errors.taken(); }

  int countPosted(const std::string& suffix) {
    int n = 0;
    for (const auto& [text, key] : posted()) {
      std::string t = text;
      while (!t.empty() && t.back() == '\n') t.pop_back();
      n += (key == 0 && t.size() >= suffix.size() && t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
               ? 1
               : 0;
    }
    return n;
  }

 private:
  std::shared_ptr<CapturingSink> sink;
  RecordingErrorList errors;
  TessarynInstanceConfig config;
};

// "01 A2 ff" <-> bytes.
inline std::string hex(const uint8_t* data, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

}  // namespace CodecTest
