#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioSource.h"
#include "logging/ErrorList.h"
#include "logging/LogSink.h"
#include "support/LogDrain.h"
#include "platform/DeadlineScale.h"
#include "settings/TessarynInstanceConfig.h"

// Collects log entries (level, text without the newline) for assertions.
class LogCapture final : public TessaLogger::LogSink {
 public:
  LogCapture() : LogSink(0) {}
  void write(const char*, size_t) override {}
  bool wantsText() const override { return false; }
  void writeEntry(const TessaLogger::LogEntry& entry) override {
    if (drainMarkerSeen(entry.text, drained)) return;
    std::string text(entry.text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::lock_guard lock(mutex);
    entries.emplace_back(entry.level, std::move(text));
  }

  // TestConfig::drainLog's markers: counted, never kept.
  const std::atomic<int>& drainedMarkers() const { return drained; }

  std::vector<std::pair<int, std::string>> snapshot() const {
    std::lock_guard lock(mutex);
    return entries;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& e : snapshot()) out.push_back(e.second);
    return out;
  }
  // Every line, one per row: what a failure message shows of the log.
  std::string joined() const {
    std::string out;
    for (auto& e : snapshot()) out += e.second + "\n";
    return out;
  }
  int count(const std::string& part) const {
    int n = 0;
    for (auto& e : snapshot())
      if (e.second.find(part) != std::string::npos) ++n;
    return n;
  }
  int levelOf(const std::string& part) const {
    for (auto& e : snapshot())
      if (e.second.find(part) != std::string::npos) return e.first;
    return -1;
  }
  // Index of the first entry containing part at or after `from`, or -1.
  int indexOf(const std::string& part, int from = 0) const {
    auto all = snapshot();
    for (int i = from; i < static_cast<int>(all.size()); ++i)
      if (all[i].second.find(part) != std::string::npos) return i;
    return -1;
  }
  // Waits for `times` entries holding part; the limit only ends a hang.
  bool waitFor(const std::string& part, int times = 1, double seconds = 30.0) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * Platform::kDeadlineScale);
    while (std::chrono::steady_clock::now() < end) {
      if (count(part) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return count(part) >= times;
  }
  void clear() {
    std::lock_guard lock(mutex);
    entries.clear();
  }

 private:
  mutable std::mutex mutex;
  std::vector<std::pair<int, std::string>> entries;
  std::atomic<int> drained{0};
};

// Receives the user-visible messages once the list is handed over.
class MessageCapture final : public ErrorList {
 public:
  void addMessage(const char* text, int key) override {
    std::lock_guard lock(mutex);
    messages.emplace_back(key, text);
  }
  void replaceByKey(int, const char* text, int key) override { addMessage(text, key); }
  int count(const std::string& part) const {
    std::lock_guard lock(mutex);
    int n = 0;
    for (auto& m : messages)
      if (m.second.find(part) != std::string::npos) ++n;
    return n;
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (auto& m : messages) out.push_back(m.second);
    return out;
  }

 private:
  mutable std::mutex mutex;
  std::vector<std::pair<int, std::string>> messages;
};

// An instance configuration whose log and messages the test reads.
struct TestConfig {
  TestConfig() {
    config = std::make_unique<TessarynInstanceConfig>();
    log = std::make_shared<LogCapture>();
    config->logger.addSink(log);
    config->logger.setEnabled(true);
    config->messages.handOver(&messages);
  }
  ~TestConfig() { config->logger.stop(); }
  // Returns once every entry queued before the call has reached the sinks: a
  // marker queued behind them has come out. The queue loses an entry while it
  // is full, so a lost marker is queued again.
  void drainLog() {
    drainLogger(config->logger, log->drainedMarkers(), ++drains);
  }

  MessageCapture messages;
  int drains = 0;
  std::unique_ptr<TessarynInstanceConfig> config;
  std::shared_ptr<LogCapture> log;
};

// A block handler for the span of a scope. A handler that captures a test's
// locals must be gone before they are: the encode-and-send thread calls it
// until the source is destroyed, which may be after the test body. Declared
// after what the handler captures, the scope ends first; release (when given)
// lets a handler that waits return, then the handler is cleared, which waits
// for a call in progress.
class ScopedBlockHandler {
 public:
  ScopedBlockHandler(AudioSource& source, AudioSource::BlockHandler handler, std::function<void()> release = {})
      : target(source), releaseHandler(std::move(release)) {
    target.setBlockHandler(std::move(handler));
  }
  ~ScopedBlockHandler() {
    if (releaseHandler) releaseHandler();
    target.setBlockHandler({});
  }
  ScopedBlockHandler(const ScopedBlockHandler&) = delete;
  ScopedBlockHandler& operator=(const ScopedBlockHandler&) = delete;

 private:
  AudioSource& target;
  std::function<void()> releaseHandler;
};
