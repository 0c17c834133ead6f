#pragma once

#include <atomic>
#include <cstring>
#include <mutex>

#include "logging/ErrorList.h"
#include "logging/StatusLine.h"

// One user-visible message.
struct MessageRecord {
  int kind = 4;  // 0..3 as posted; 4 marks an empty slot
  int key = 0;   // 0 = none
  char text[1024] = {};
};

// The messages the operator must see. Until the hand-over the last 16 are kept
// in a ring; afterwards every post goes straight to the error list. Posts may
// come from any thread; no post is lost across the hand-over.
class MessageList {
 public:
  template <typename... Args>
  void post(int kind, int key, fmt::format_string<Args...> format, Args&&... args) noexcept {
    MessageRecord record;
    fill(record, kind, key, format, std::forward<Args>(args)...);
    push(record);
  }

  void postText(int kind, const char* text) noexcept;

  template <typename... Args>
  void postReplacing(int kind, int keySought, int key, fmt::format_string<Args...> format, Args&&... args) noexcept {
    MessageRecord record;
    fill(record, kind, key, format, std::forward<Args>(args)...);
    replaceOrPush(keySought, record);
  }

  void push(const MessageRecord& record) noexcept;
  void replaceOrPush(int keySought, const MessageRecord& record) noexcept;

  // Passes every held record, oldest first, to the error list and switches to
  // forwarding.
  void handOver(ErrorList* errorList) noexcept;

  bool isForwarding() const noexcept { return forwarding.load(std::memory_order_acquire); }

  // Copies the held records, oldest first, into `out` (at most `capacity`) and
  // returns their number; 0 once forwarding. For diagnostics and tests.
  int copyHeldRecords(MessageRecord* out, int capacity) noexcept;

 private:
  template <typename... Args>
  static void fill(MessageRecord& record, int kind, int key, fmt::format_string<Args...> format,
                   Args&&... args) noexcept {
    char line[1024];
    const int n = formatStatusLine(line, format, std::forward<Args>(args)...);
    record.kind = kind;
    record.key = key;
    // The record keeps the newline only when the text was cut.
    if (n < 1023) line[n] = '\0';
    std::memcpy(record.text, line, sizeof record.text);
    record.text[sizeof record.text - 1] = '\0';
  }

  void pushLocked(const MessageRecord& record) noexcept;

  std::mutex mutex;  // held only while a record is copied; never across I/O
  MessageRecord records[16];
  int writeIndex = 0;
  std::atomic<bool> forwarding{false};  // acquire/release: the error list pointer is set before it
  ErrorList* errorList = nullptr;
};
