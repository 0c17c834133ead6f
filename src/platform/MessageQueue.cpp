/*
 * A blocking queue under one mutex: post appends and wakes one waiter, and take sleeps until a
 * message exists.
 */
#include "platform/MessageQueue.h"

namespace Platform {

void MessageQueue::post(uint32_t id, uintptr_t first, intptr_t second) {
  {
    std::lock_guard lock(mutex);
    messages.push_back({id, first, second});
  }
  // Notifying after the lock is released spares the woken taker an immediate block on the mutex.
  condition.notify_one();
}

WindowMessage MessageQueue::take() {
  std::unique_lock lock(mutex);
  condition.wait(lock, [&] { return !messages.empty(); });
  const WindowMessage message = messages.front();
  messages.pop_front();
  return message;
}

std::size_t MessageQueue::size() const {
  std::lock_guard lock(mutex);
  return messages.size();
}

}  // namespace Platform
