/*
 * Handles the shutdown signals on an ordinary thread. blockShutdownSignals masks the four signals
 * in the caller, so threads started afterwards inherit the mask. The SignalThread's loop then
 * collects the signals synchronously with sigtimedwait in 100 ms steps and calls handler for each
 * one. Once more than overdueSeconds have passed since the first signal, it calls overdue. stop()
 * sets a flag that the loop sees within one step, then joins the thread.
 */
#include "platform/SignalThread.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <optional>

#include "platform/Thread.h"

namespace Platform {
namespace {
// The same set is used to block and to wait, so the two always agree.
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

SignalThread::SignalThread(std::function<void(int)> handlerIn, double overdueAfter, std::function<void()> overdueIn)
    : handler(std::move(handlerIn)), overdueSeconds(overdueAfter), overdue(std::move(overdueIn)) {
  // The thread member is assigned last, after every other member is initialized, so run() never
  // sees a half-built object.
  thread = startThread("signals", 0, 0, [this] { run(); });
}

SignalThread::~SignalThread() { stop(); }

// A second call only sets the flag, because the joined thread is no longer joinable.
void SignalThread::stop() noexcept {
  stopRequested.store(true, std::memory_order_relaxed);
  if (thread.joinable()) thread.join();
}

void SignalThread::run() {
  const sigset_t set = shutdownSignals();
  // The 100 ms step bounds both how long stop() waits and how often the overdue test runs.
  const timespec step{0, 100 * 1000 * 1000};
  std::optional<std::chrono::steady_clock::time_point> firstSignal;
  while (!stopRequested.load(std::memory_order_relaxed)) {
    // A time-out or an interruption returns -1, and both fall through to the overdue test.
    const int signalNumber = sigtimedwait(&set, nullptr, &step);
    if (signalNumber > 0) {
      if (!firstSignal) firstSignal = std::chrono::steady_clock::now();
      if (handler) handler(signalNumber);
    }
    // Example: with overdueSeconds 5 and a SIGTERM at time t, overdue runs at the first step after
    // t+5 s, about t+5.1 s at the latest. The reset then lets a later signal start a new period.
    if (firstSignal && overdue &&
        std::chrono::steady_clock::now() - *firstSignal > std::chrono::duration<double>(overdueSeconds)) {
      overdue();
      firstSignal.reset();
    }
  }
}

}  // namespace Platform
