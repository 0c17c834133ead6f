#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace Platform {

// One message of a thread's queue: an id and two parameters.
struct WindowMessage {
  uint32_t id = 0;
  uintptr_t first = 0;
  intptr_t second = 0;
};

// The message queue of one thread: any thread posts, the owning thread takes in
// posting order and waits while the queue is empty.
class MessageQueue {
 public:
  void post(uint32_t id, uintptr_t first = 0, intptr_t second = 0);
  // Waits without limit for the next message.
  WindowMessage take();
  std::size_t size() const;

 private:
  mutable std::mutex mutex;
  std::condition_variable condition;
  std::deque<WindowMessage> messages;
};

}  // namespace Platform
