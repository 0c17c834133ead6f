/*
 * Keeps a counter and a cancel flag under one mutex. Releases and cancels change them and notify
 * all waiters, and each wait then consumes either the pending cancel or units of the count.
 */
#include "platform/CountingSemaphore.h"

#include <chrono>

void CountingSemaphore::release(int n) noexcept {
  {
    std::lock_guard lock(mutex);
    counter += n;
  }
  condition.notify_all();
}

void CountingSemaphore::cancel() noexcept {
  {
    std::lock_guard lock(mutex);
    cancelled = true;
    counter = 0;
  }
  condition.notify_all();
}

void CountingSemaphore::wait(int n) noexcept {
  std::unique_lock lock(mutex);
  waiting = true;
  condition.wait(lock, [&] { return cancelled || counter >= n; });
  waiting = false;
  // A pending cancel is consumed and takes nothing, even when the count has reached n.
  if (cancelled) {
    cancelled = false;
    return;
  }
  counter -= n;
}

bool CountingSemaphore::waitFor(double seconds) noexcept { return timedWait(seconds, false); }

bool CountingSemaphore::waitOneFor(double seconds) noexcept { return timedWait(seconds, true); }

bool CountingSemaphore::timedWait(double seconds, bool takeOne) noexcept {
  std::unique_lock lock(mutex);
  waiting = true;
  // A zero or negative limit becomes 0, a mere poll.
  const auto limit = std::chrono::duration<double>(seconds > 0 ? seconds : 0.0);
  const bool woken = condition.wait_for(lock, limit, [&] { return cancelled || counter > 0; });
  waiting = false;
  if (cancelled) {
    cancelled = false;
    return true;
  }
  // With a count of 3, waitOneFor leaves 2 and waitFor leaves 0.
  if (woken) counter = takeOne ? counter - 1 : 0;
  return woken;
}

void CountingSemaphore::reset() noexcept {
  std::lock_guard lock(mutex);
  counter = 0;
}

int CountingSemaphore::count() const noexcept {
  std::lock_guard lock(mutex);
  return counter;
}
