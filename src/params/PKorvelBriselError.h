#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "logging/ErrorList.h"
#include "params/Param.h"
#include "params/names/ParamIds.h"

// The error list that the web interface shows: 64 entries of a key, a text of
// at most 256 characters and a use count (0 = free). Equal texts raise the
// count of their entry instead of repeating. Messages arrive from any thread;
// one mutex guards the entries and is held only for bounded copies.
class PKorvelBriselError : public Param, public ErrorList {
 public:
  static constexpr int kEntryCount = 64;
  static constexpr int kTextLength = 256;
  static constexpr int kOutputBufferSize = 18432;
  static constexpr int kId = ids::ID_KORVEL_BRISEL_ERRORS;

  struct Entry {
    int index = 0;
    int key = 0;
    int count = 0;
    std::string text;  // at most 256 characters
  };

  PKorvelBriselError(ApplicationRoot* owner, char* guiTextBuffers);

  // ErrorList.
  void addMessage(const char* text, int key) override;
  void replaceByKey(int keySought, const char* text, int key) override;

  // i = -1 frees every entry, 0..63 one entry; anything else does nothing.
  void acknowledge(int i);
  // Builds the binary list into client g's buffer: per entry index and count
  // (big-endian 16 bits) and, for a used entry, an even text length and the
  // text bytes. length receives the bytes written. The buffer stays valid
  // until the next call for the same g; null for g outside 0..30.
  const uint8_t* serializeForGui(GuiIndex g, int& length);
  // A consistent copy of all 64 entries, for the JSON reader.
  std::vector<Entry> snapshot() const;

 private:
  // Caller holds mutex.
  bool addLocked(const char* text, int key);
  static void storeText(char* slot, const char* text);

  mutable std::mutex mutex;
  std::array<int, kEntryCount> keys{};
  char texts[kEntryCount][kTextLength] = {};  // a 256-character text has no terminator
  std::array<int, kEntryCount> counts{};
  std::vector<uint8_t> outputBuffers;  // kGuiIndexCount × kOutputBufferSize
};
