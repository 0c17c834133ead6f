#pragma once

#include <condition_variable>
#include <mutex>

// The wake-up primitive of every worker thread: counts releases, and can be
// cancelled to make a sleeping (or about to sleep) owner look at its stop flag.
// At most one thread waits at a time; any thread releases or cancels.
class CountingSemaphore {
 public:
  CountingSemaphore() = default;
  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  // Adds n and wakes every waiter. Never blocks except on the short mutex.
  void release(int n = 1) noexcept;

  // Empties the count, marks a cancel pending and wakes all waiters. The next
  // wait, wait(n) or waitFor consumes the pending cancel and returns at once,
  // taking nothing; a pending cancel wins over a positive count.
  void cancel() noexcept;

  // Blocks until the count is at least n (then takes n) or a cancel is pending.
  void wait(int n = 1) noexcept;

  // Like wait() with a limit in seconds; a wake-up by releases takes all of them.
  // Returns true when woken by a release or a cancel, false on time-out.
  bool waitFor(double seconds) noexcept;

  // Like wait() with a limit in seconds, taking one unit. Returns true when it
  // took one or consumed a cancel, false on time-out.
  bool waitOneFor(double seconds) noexcept;
  // Sets the count to 0 and wakes nobody.
  void reset() noexcept;

  int count() const noexcept;

 private:
  // The two timed waits: a wake-up by releases takes one unit or all of them.
  bool timedWait(double seconds, bool takeOne) noexcept;

  mutable std::mutex mutex;
  std::condition_variable condition;
  int counter = 0;
  bool waiting = false;
  bool cancelled = false;
};
