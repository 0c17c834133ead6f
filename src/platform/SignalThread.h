#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace Platform {

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in the calling thread. main() calls
// it first, before any thread exists, so every thread inherits the mask and the
// signals are taken only by the SignalThread.
void blockShutdownSignals() noexcept;

// Takes the shutdown signals with sigtimedwait on an ordinary thread and calls
// the handler there (it may log, lock and notify). Stopped and joined by stop()
// or the destructor. When stop() has not come overdueSeconds after the first
// signal, the thread calls overdue (once): the program's last resort against a
// shutdown held up by a library.
class SignalThread {
 public:
  explicit SignalThread(std::function<void(int signalNumber)> handler, double overdueSeconds = 0.0,
                        std::function<void()> overdue = {});
  ~SignalThread();
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

  void stop() noexcept;

 private:
  void run();

  std::function<void(int)> handler;
  const double overdueSeconds;
  std::function<void()> overdue;
  std::atomic<bool> stopRequested{false};  // relaxed: polled every 100 ms
  std::thread thread;
};

}  // namespace Platform
