#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The request mutex of the web server: first come, first served, with a
// deadline. Waiters are served in arrival order; a waiter whose time runs out
// leaves the queue without holding up those behind it; a release hands the
// mutex to the oldest waiter still waiting. Not re-entrant.
class RequestMutex {
 public:
  RequestMutex() = default;
  RequestMutex(const RequestMutex&) = delete;
  RequestMutex& operator=(const RequestMutex&) = delete;

  // True when the mutex was obtained within timeout.
  bool tryLockFor(std::chrono::milliseconds timeout) noexcept;
  void unlock() noexcept;
  // Threads waiting at this moment (for observation; stale at once).
  int waiting() const noexcept;

 private:
  struct Waiter {
    Waiter* next = nullptr;
    bool granted = false;
    std::condition_variable wake;
  };

  mutable std::mutex mutex;
  bool held = false;
  Waiter* head = nullptr;  // oldest waiter
  Waiter* tail = nullptr;
};

// Holds a RequestMutex obtained with tryLockFor and releases it: at release()
// or, when that was not called, at destruction.
class RequestMutexGuard {
 public:
  RequestMutexGuard(RequestMutex& mutex, std::chrono::milliseconds timeout) noexcept
      : mutex(mutex), owned(mutex.tryLockFor(timeout)) {}
  ~RequestMutexGuard() { release(); }
  RequestMutexGuard(const RequestMutexGuard&) = delete;
  RequestMutexGuard& operator=(const RequestMutexGuard&) = delete;

  bool ownsLock() const noexcept { return owned; }
  // After release(): waits for the mutex again, at the back of the queue.
  bool lockAgain(std::chrono::milliseconds timeout) noexcept {
    if (!owned) owned = mutex.tryLockFor(timeout);
    return owned;
  }
  void release() noexcept {
    if (owned) {
      owned = false;
      mutex.unlock();
    }
  }

 private:
  RequestMutex& mutex;
  bool owned;
};
