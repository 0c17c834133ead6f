/*
 * Test sinks that record what a logger delivers, each behind a mutex so the logger thread can
 * write while the test reads. CaptureSink stores every delivery as a line, and through writeEntry
 * it also stores the whole entry; wantsText tells the logger which of the two it takes. GateSink
 * blocks the first writeEntry call until the test opens it. The order of use is: log once, call
 * waitUntilHeld, queue more entries behind the blocked thread, then call openGate.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogSink.h"

// Records what reaches it: lines when it wants text, else entries.
class CaptureSink : public TessaLogger::LogSink {
 public:
  explicit CaptureSink(int minimumLevel = 0, bool text = true) : LogSink(minimumLevel), text(text) {}

  void write(const char* line, size_t length) override {
    std::lock_guard lock(mutex);
    lines.emplace_back(line, length);
  }
  void writeEntry(const TessaLogger::LogEntry& entry) override {
    std::lock_guard lock(mutex);
    entries.push_back(entry);
    // The entry's text also goes into lines, so count and waitForCount see both kinds of delivery.
    lines.emplace_back(entry.text);
  }
  bool wantsText() const override { return text; }

  size_t count() {
    std::lock_guard lock(mutex);
    return lines.size();
  }
  std::vector<std::string> takeLines() {
    std::lock_guard lock(mutex);
    // Returns a copy taken under the lock; nothing is cleared, so a later call sees the same lines
    // again.
    return lines;
  }
  std::vector<TessaLogger::LogEntry> takeEntries() {
    std::lock_guard lock(mutex);
    return entries;
  }
  // Waits until at least n items arrived; the limit only ends a hang.
  bool waitForCount(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 2 ms and returns false only once the deadline has passed.
    while (count() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  const bool text;
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<TessaLogger::LogEntry> entries;
};

// Blocks the logger thread in its first entry until opened.
class GateSink final : public CaptureSink {
 public:
  // Sets text to false so that entries, not text, are taken; only writeEntry holds the gate.
  GateSink() : CaptureSink(0, false) {}

  void writeEntry(const TessaLogger::LogEntry& entry) override {
    {
      std::unique_lock lock(gateMutex);
      // Only the first entry blocks, because held stays true; later entries pass straight through.
      if (!held) {
        held = true;
        // Wakes waitUntilHeld before this thread starts waiting.
        gateCondition.notify_all();
        // The wait releases gateMutex, so openGate can take it and set open.
        gateCondition.wait(lock, [&] { return open; });
      }
    }
    // Captured after gateMutex is released, so the two mutexes are never held together.
    CaptureSink::writeEntry(entry);
  }

  bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(gateMutex);
    return gateCondition.wait_for(lock, limit, [&] { return held; });
  }
  void openGate() {
    std::lock_guard lock(gateMutex);
    open = true;
    gateCondition.notify_all();
  }

 private:
  std::mutex gateMutex;
  std::condition_variable gateCondition;
  bool held = false;
  bool open = false;
};
