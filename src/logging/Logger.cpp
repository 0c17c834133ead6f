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
  boost::lockfree::queue<LogEntry, boost::lockfree::capacity<256>> queue;
  LogSinker sinker;
};

namespace {
void runLogger(const std::shared_ptr<LoggerShared>& shared) {
  LogEntry entry;
  for (;;) {
    while (!shared->queue.pop(entry)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    do {
      if (entry.level == kShutdown) {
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
  if (shared->finished.load(std::memory_order_acquire)) shared->sinker.releaseSinks();
}

bool Logger::enqueue(const LogEntry& entry) noexcept { return shared->queue.push(entry); }

void Logger::addSink(std::shared_ptr<LogSink> sink) { shared->sinker.addSink(std::move(sink)); }

void Logger::setEnabled(bool enabled) noexcept { shared->enabled.store(enabled, std::memory_order_release); }

bool Logger::isEnabled() const noexcept { return shared->enabled.load(std::memory_order_acquire); }

void Logger::stop() noexcept {
  using namespace std::chrono;
  setEnabled(false);
  const auto deadline = steady_clock::now() + milliseconds(2000);
  const LogEntry stopEntry = LogEntry::make(kShutdown, "");
  while (!shared->queue.push(stopEntry) && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
  if (!thread.joinable()) return;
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
