/*
 * Keeps the 64-entry error table behind one mutex and turns it into two outputs: a binary list for
 * each client and a copied snapshot. Adding, replacing and acknowledging change entries under the
 * lock, then call markChanged(-1) after releasing it, and only when an entry really changed; a
 * message dropped from a full table marks nothing. Acknowledging clears only a count, so a freed
 * entry keeps its text and key.
 */
#include "params/PKorvelBriselError.h"

#include <cstring>

// Each client index gets its own zeroed slice of kOutputBufferSize bytes, so building the list for
// one client never overwrites a list another client is still reading.
PKorvelBriselError::PKorvelBriselError(ApplicationRoot* owner, char* guiTextBuffers)
    : Param(owner, guiTextBuffers, kId, ParamType::kErrorList, LabelRecord("")),
      outputBuffers(static_cast<std::size_t>(kGuiIndexCount) * kOutputBufferSize, 0) {}

// Zero-filling first leaves NUL bytes after the text, which serializeForGui relies on when it
// rounds a length up to even.
void PKorvelBriselError::storeText(char* slot, const char* text) {
  const std::size_t n = strnlen(text, kTextLength);
  std::memset(slot, 0, kTextLength);
  std::memcpy(slot, text, n);
}

bool PKorvelBriselError::addLocked(const char* text, int key) {
  for (int i = 0; i < kEntryCount; ++i) {
    // Matching looks at the text only and includes freed entries: a repeat of an acknowledged text
    // brings that entry back with count 1 and keeps its earlier key.
    if (std::strncmp(texts[i], text, kTextLength) == 0) {
      ++counts[static_cast<std::size_t>(i)];
      return true;
    }
  }
  // A new text takes the lowest free entry.
  for (int i = 0; i < kEntryCount; ++i) {
    if (counts[static_cast<std::size_t>(i)] == 0) {
      counts[static_cast<std::size_t>(i)] = 1;
      storeText(texts[i], text);
      keys[static_cast<std::size_t>(i)] = key;
      return true;
    }
  }
  return false;  // all 64 in use: dropped
}

void PKorvelBriselError::addMessage(const char* text, int key) {
  if (text == nullptr || text[0] == '\0') return;
  bool taken;
  {
    std::lock_guard lock(mutex);
    taken = addLocked(text, key);
  }
  // markChanged runs after the lock is released, so the mutex is never held while it runs.
  if (taken) markChanged(-1);
}

void PKorvelBriselError::replaceByKey(int keySought, const char* text, int key) {
  if (text == nullptr || text[0] == '\0') return;
  // Entries that were never used hold key 0, as do messages added without a key, so a search for 0
  // would overwrite one of them.
  if (keySought == 0) {  // 0 means "no key": nothing to replace
    addMessage(text, key);
    return;
  }
  bool taken = false;
  {
    std::lock_guard lock(mutex);
    bool replaced = false;
    // The first entry holding keySought is overwritten in place, even a freed one, and its count
    // restarts at 1; only when no entry holds the key is the text added like a new message.
    for (int i = 0; i < kEntryCount; ++i) {
      if (keys[static_cast<std::size_t>(i)] == keySought) {
        counts[static_cast<std::size_t>(i)] = 1;
        storeText(texts[i], text);
        keys[static_cast<std::size_t>(i)] = key;
        replaced = true;
        break;
      }
    }
    taken = replaced || addLocked(text, key);
  }
  if (taken) markChanged(-1);
}

void PKorvelBriselError::acknowledge(int i) {
  bool freed = false;
  {
    std::lock_guard lock(mutex);
    if (i == -1) {
      // Only counts are cleared; freed is set only if some entry was in use, so acknowledging an
      // empty table marks nothing.
      for (auto& count : counts) {
        if (count != 0) freed = true;
        count = 0;
      }
    } else if (i >= 0 && i < kEntryCount && counts[static_cast<std::size_t>(i)] != 0) {
      counts[static_cast<std::size_t>(i)] = 0;
      freed = true;
    }
  }
  if (freed) markChanged(-1);
}

const uint8_t* PKorvelBriselError::serializeForGui(GuiIndex g, int& length) {
  length = 0;
  if (g < 0 || g >= kGuiIndexCount) return nullptr;
  // Client g's slice; for example g = 2 starts at byte 2 × 18432 = 36864.
  uint8_t* out = outputBuffers.data() + static_cast<std::size_t>(g) * kOutputBufferSize;
  std::size_t n = 0;
  auto put16 = [&](unsigned v) {
    out[n++] = static_cast<uint8_t>((v >> 8) & 0xFF);
    out[n++] = static_cast<uint8_t>(v & 0xFF);
  };
  // The lock is taken after the range check and held for the whole pass, so the list shows one
  // consistent state of the table.
  std::lock_guard lock(mutex);
  for (int i = 0; i < kEntryCount; ++i) {
    const int count = counts[static_cast<std::size_t>(i)];
    put16(static_cast<unsigned>(i));
    // A free entry writes only its index and a count of 0, which is 4 bytes.
    put16(static_cast<unsigned>(count) & 0xFFFFu);
    if (count > 0) {
      std::size_t textLength = strnlen(texts[i], kTextLength);
      // A 5-character text is written with length 6, the sixth byte being a zero that storeText
      // left; a 256-character text stays at 256.
      textLength = (textLength + 1) & ~static_cast<std::size_t>(1);
      if (textLength > kTextLength) textLength = kTextLength;
      put16(static_cast<unsigned>(textLength));
      std::memcpy(out + n, texts[i], textLength);
      n += textLength;
    }
  }
  // At most 64 × (6 + 256) = 16768 bytes, below the buffer size.
  length = static_cast<int>(n);
  return out;
}

std::vector<PKorvelBriselError::Entry> PKorvelBriselError::snapshot() const {
  // The vector is allocated before locking, so no allocation happens while the mutex is held.
  std::vector<Entry> entries(kEntryCount);
  std::lock_guard lock(mutex);
  for (int i = 0; i < kEntryCount; ++i) {
    auto& entry = entries[static_cast<std::size_t>(i)];
    entry.index = i;
    entry.key = keys[static_cast<std::size_t>(i)];
    entry.count = counts[static_cast<std::size_t>(i)];
    // strnlen bounds the copy because a 256-character text has no terminator.
    entry.text.assign(texts[i], strnlen(texts[i], kTextLength));
  }
  return entries;
}
