/*
 * Fills the fixed-size records with copies of caller texts, each cut to its record's maximum and
 * always terminated; a null text leaves its field empty.
 */
#include "params/ParamRecords.h"

#include <cstring>

namespace {

// to needs maxLength + 1 bytes; a null from gives an empty string.
void copyCut(char* to, const char* from, std::size_t maxLength) {
  std::size_t n = 0;
  if (from != nullptr) {
    while (n < maxLength && from[n] != '\0') ++n;
    std::memcpy(to, from, n);
  }
  to[n] = '\0';
}

}  // namespace

// count is one past the last non-null slot, so (a, null, c) gives count 3 with slot 1 empty.
void LabelRecord::set(const char* a, const char* b, const char* c, const char* d) {
  std::memset(text, 0, sizeof text);
  count = 0;
  const char* texts[kMaxLabels] = {a, b, c, d};
  for (int i = 0; i < kMaxLabels; ++i) {
    if (texts[i] != nullptr) {
      copyCut(text[i], texts[i], kMaxLength);
      count = i + 1;
    }
  }
}

void IniKeyRecord::set(const char* newKey, const char* newAltKey) {
  std::memset(key, 0, sizeof key);
  std::memset(altKey, 0, sizeof altKey);
  copyCut(key, newKey, kMaxLength);
  copyCut(altKey, newAltKey, kMaxLength);
}

void NameRecord::set(const char* name) {
  std::memset(text, 0, sizeof text);
  std::memset(text2, 0, sizeof text2);
  count = 0;
  if (name != nullptr) {
    copyCut(text, name, kMaxLength);
    count = 1;
  }
}
