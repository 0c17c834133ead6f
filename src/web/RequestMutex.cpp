#include "web/RequestMutex.h"

bool RequestMutex::tryLockFor(std::chrono::milliseconds timeout) noexcept {
  std::unique_lock lock(mutex);
  if (!held && head == nullptr) {
    held = true;
    return true;
  }
  Waiter self;
  if (tail != nullptr) {
    tail->next = &self;
  } else {
    head = &self;
  }
  tail = &self;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!self.granted) {
    if (self.wake.wait_until(lock, deadline) == std::cv_status::timeout && !self.granted) break;
  }
  if (self.granted) return true;  // unlinked by the releasing thread
  // Time ran out: leave the queue wherever this waiter stands.
  Waiter* previous = nullptr;
  for (Waiter* w = head; w != nullptr; previous = w, w = w->next) {
    if (w != &self) continue;
    if (previous != nullptr) {
      previous->next = self.next;
    } else {
      head = self.next;
    }
    if (tail == &self) tail = previous;
    break;
  }
  return false;
}

void RequestMutex::unlock() noexcept {
  std::lock_guard lock(mutex);
  Waiter* next = head;
  if (next == nullptr) {
    held = false;
    return;
  }
  // Hand-over: the mutex stays held and passes to the oldest waiter.
  head = next->next;
  if (head == nullptr) tail = nullptr;
  next->granted = true;
  next->wake.notify_one();
}
