#pragma once

#include <condition_variable>
#include <mutex>

// An event that stays set until one wait takes it. A set with nobody waiting
// stays pending for the next wait; two sets before a wait wake one wait.
class AutoResetEvent {
 public:
  void set() noexcept;
  void wait() noexcept;
  // Returns true when the event was taken, false when the time ran out.
  bool waitFor(int milliseconds) noexcept;
  // Drops a pending set.
  void reset() noexcept;

 private:
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;
};
