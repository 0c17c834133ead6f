#include "platform/SignalThread.h"

#include <pthread.h>
#include <signal.h>

#include "platform/Thread.h"

namespace Platform {
namespace {
sigset_t shutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}
}  // namespace

void blockShutdownSignals() noexcept {
  sigset_t set = shutdownSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalThread::SignalThread(std::function<void(int)> handlerIn) : handler(std::move(handlerIn)) {
  thread = startThread("signals", 0, 0, [this] { run(); });
}

SignalThread::~SignalThread() { stop(); }

void SignalThread::stop() noexcept {
  stopRequested.store(true, std::memory_order_relaxed);
  if (thread.joinable()) thread.join();
}

void SignalThread::run() {
  const sigset_t set = shutdownSignals();
  const timespec step{0, 100 * 1000 * 1000};
  while (!stopRequested.load(std::memory_order_relaxed)) {
    const int signalNumber = sigtimedwait(&set, nullptr, &step);
    if (signalNumber > 0 && handler) handler(signalNumber);
  }
}

}  // namespace Platform
