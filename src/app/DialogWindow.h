#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/MessageQueue.h"

// The hidden "Web interface" dialog, which is also the tray icon's window: the
// main thread's message queue together with the dialog's two edit fields
// (port 1001, white list 1002) and its shown state. There is no desktop to draw
// it on; its state is what the tray window procedure reads and writes.
class DialogWindow {
 public:
  Platform::MessageQueue queue;

  void post(uint32_t id, uintptr_t first = 0, intptr_t second = 0) { queue.post(id, first, second); }

  // Unknown field ids are ignored (set) or read as empty (get).
  void setFieldText(int field, const char* text);
  // Copies at most size - 1 characters and a terminating zero; returns the
  // number of characters copied.
  std::size_t getFieldText(int field, char* buffer, std::size_t size) const;
  std::string fieldText(int field) const;

  void show();
  void hide();
  bool isVisible() const;

 private:
  std::string* field(int id);
  const std::string* field(int id) const;

  mutable std::mutex mutex;  // tests read the state from another thread
  std::string portText;
  std::string whiteListText;
  bool visible = false;
};
