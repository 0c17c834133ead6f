/*
 * Keeps posts in a 16-slot ring under a mutex until handOver, then forwards each post to the error
 * list; kind 4 marks an unused slot, which is skipped when the ring is read.
 */
#include "logging/MessageList.h"

void MessageList::postText(int kind, const char* text) noexcept {
  post(kind, 0, "{}", text);
}

void MessageList::pushLocked(const MessageRecord& record) noexcept {
  records[writeIndex] = record;
  writeIndex = (writeIndex + 1) % 16;
}

void MessageList::push(const MessageRecord& record) noexcept {
  {
    std::lock_guard lock(mutex);
    if (!forwarding.load(std::memory_order_acquire)) {
      pushLocked(record);
      return;
    }
  }
  // Runs after the lock is released, so the error list is never called with the mutex held.
  errorList->addMessage(record.text, record.key);
}

void MessageList::replaceOrPush(int keySought, const MessageRecord& record) noexcept {
  {
    std::lock_guard lock(mutex);
    if (!forwarding.load(std::memory_order_acquire)) {
      for (int i = 0; i < 16; ++i) {
        // Checks all 16 slots, wrapping negative indices; e.g. writeIndex 2 and i 5 give slot 13.
        MessageRecord& slot = records[((writeIndex - i) % 16 + 16) % 16];
        if (slot.kind != 4 && slot.key == keySought) {
          slot = record;
          return;
        }
      }
      pushLocked(record);
      return;
    }
  }
  // An empty text is dropped here, though in the ring it still replaces a slot.
  if (record.text[0] == '\0') return;
  errorList->replaceByKey(keySought, record.text, record.key);
}

void MessageList::handOver(ErrorList* target) noexcept {
  std::lock_guard lock(mutex);
  for (int i = 0; i < 16; ++i) {
    // Starting at writeIndex walks from the oldest slot to the newest.
    const MessageRecord& slot = records[(writeIndex + i) % 16];
    if (slot.kind != 4) target->addMessage(slot.text, slot.key);
  }
  errorList = target;
  forwarding.store(true, std::memory_order_release);
}

int MessageList::copyHeldRecords(MessageRecord* out, int capacity) noexcept {
  std::lock_guard lock(mutex);
  int n = 0;
  for (int i = 0; i < 16 && n < capacity; ++i) {
    const MessageRecord& slot = records[(writeIndex + i) % 16];
    if (slot.kind != 4) out[n++] = slot;
  }
  return n;
}
