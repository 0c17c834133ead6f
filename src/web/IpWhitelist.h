#pragma once

// Temporary stand-in: the white list is built on its own branch and replaces
// this file when merged. Same interface; admits every address.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct WhitelistEntry {
  uint32_t address;
  uint8_t prefixLength;
};

class IpWhitelist {
 public:
  static constexpr int kTextLength = 1024;
  static constexpr int kCapacity = 256;

  void parse(const char* text) {
    size_t n = 0;
    for (; text != nullptr && text[n] != '\0' && n < kTextLength; ++n) whitelistCopy[n] = text[n];
    whitelistCopy[n] = '\0';
    entries[0] = {0x7F000001u, 32};
    count = 1;
  }
  bool refresh(const char* liveText) {
    if (std::strncmp(liveText, whitelistCopy, kTextLength) == 0) return false;
    parse(liveText);
    return true;
  }
  bool admits(uint32_t) const { return true; }

  char whitelistCopy[kTextLength + 1] = {};
  WhitelistEntry entries[kCapacity];
  int count = 0;
};
