#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logging/ErrorList.h"

// Records what the message list forwards; replaceByKey behaves as the
// error-list parameter does (first entry with the key, else a new entry).
class FakeErrorList final : public ErrorList {
 public:
  struct Entry {
    std::string text;
    int key;
  };

  void addMessage(const char* text, int key) override {
    std::lock_guard lock(mutex);
    if (text[0] == '\0') return;
    entries.push_back({text, key});
    ++addCalls;
  }
  void replaceByKey(int keySought, const char* text, int key) override {
    std::lock_guard lock(mutex);
    ++replaceCalls;
    if (text[0] == '\0') return;
    for (Entry& e : entries) {
      if (e.key == keySought) {
        e = {text, key};
        return;
      }
    }
    entries.push_back({text, key});
  }

  std::vector<Entry> snapshot() {
    std::lock_guard lock(mutex);
    return entries;
  }

  int addCalls = 0;
  int replaceCalls = 0;

 private:
  std::mutex mutex;
  std::vector<Entry> entries;
};
