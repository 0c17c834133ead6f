/*
 * Keeps a flag under a mutex with a condition variable: set raises the flag and wakes one waiter,
 * and each successful wait lowers it again.
 */
#include "platform/AutoResetEvent.h"

#include <chrono>

void AutoResetEvent::set() noexcept {
  {
    std::lock_guard lock(mutex);
    signalled = true;
  }
  // The waiter is notified outside the lock, so it can take the mutex at once.
  condition.notify_one();
}

void AutoResetEvent::wait() noexcept {
  std::unique_lock lock(mutex);
  condition.wait(lock, [&] { return signalled; });
  signalled = false;
}

bool AutoResetEvent::waitFor(int milliseconds) noexcept {
  std::unique_lock lock(mutex);
  if (!condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return signalled; })) return false;
  signalled = false;
  return true;
}

void AutoResetEvent::reset() noexcept {
  std::lock_guard lock(mutex);
  signalled = false;
}
