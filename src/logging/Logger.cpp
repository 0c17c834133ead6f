#include "logging/Logger.h"

#include <boost/lockfree/queue.hpp>

#include <chrono>
#include <thread>

#include "logging/LogSinker.h"
#include "platform/Thread.h"

namespace TessaLogger {

struct LoggerShared {
  std::atomic<bool> enabled{false};   // relaxed would do for the flag alone; acquire pairs with set-up
  std::atomic<bool> finished{false};  // release: everything the thread wrote precedes it
  // Set by the destructor when it leaves a thread that missed the stop time-out
  // running: the thread ends at its next look at the queue instead of polling
  // for ever. Acquire/release: the drain before it is complete.
  std::atomic<bool> abandoned{false};
  boost::lockfree::queue<LogEntry, boost::lockfree::capacity<256>> queue;
  LogSinker sinker;
};

namespace {
void runLogger(const std::shared_ptr<LoggerShared>& shared) {
  LogEntry entry;
  for (;;) {
    while (!shared->queue.pop(entry)) {
      if (shared->abandoned.load(std::memory_order_acquire)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    do {
      if (entry.level == kShutdown || shared->abandoned.load(std::memory_order_acquire)) {
        shared->finished.store(true, std::memory_order_release);
        return;
      }
      shared->sinker.dispatch(entry);
    } while (shared->queue.pop(entry));
  }
}
}  // namespace

Logger::Logger() : shared(std::make_shared<LoggerShared>()) {
  thread = Platform::startThread("logger", 0, 0, [keep = shared] { runLogger(keep); });
}

Logger::~Logger() {
  stop();
  LogEntry discarded;
  while (shared->queue.pop(discarded)) {
  }
  if (shared->finished.load(std::memory_order_acquire)) {
    shared->sinker.releaseSinks();
  } else {
    // A thread released by stop() still holds its share; it drops it (and with
    // it the sinks) when it returns from the sink it is stuck in.
    shared->abandoned.store(true, std::memory_order_release);
  }
}

bool Logger::enqueue(const LogEntry& entry) noexcept { return shared->queue.push(entry); }

void Logger::addSink(std::shared_ptr<LogSink> sink) { shared->sinker.addSink(std::move(sink)); }

void Logger::setEnabled(bool enabled) noexcept { shared->enabled.store(enabled, std::memory_order_release); }

bool Logger::isEnabled() const noexcept { return shared->enabled.load(std::memory_order_acquire); }

void Logger::stop() noexcept {
  using namespace std::chrono;
  setEnabled(false);
  const auto deadline = steady_clock::now() + milliseconds(stopTimeoutMs);
  const LogEntry stopEntry = LogEntry::make(kShutdown, "");
  if (!thread.joinable()) {
    // Already stopped: the entry is for nobody; never wait for room.
    (void)shared->queue.push(stopEntry);
    return;
  }
  while (!shared->queue.push(stopEntry) && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
  while (!shared->finished.load(std::memory_order_acquire) && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  if (shared->finished.load(std::memory_order_acquire)) {
    thread.join();
  } else {
    thread.detach();  // it keeps its own share of everything it uses
  }
}

}  // namespace TessaLogger
