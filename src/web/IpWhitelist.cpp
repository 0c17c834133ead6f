#include "web/IpWhitelist.h"

#include <cstring>

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

// The scan's fields: 0 to 3 are the address's dotted fields, 4 the prefix.
constexpr int kPrefixField = 4;
constexpr int kNoEntry = -1;

// One entry being read. Numbers wrap at 32 bits; a dotted field above 255
// carries into the next higher byte when the address is put together.
struct EntryScan {
  uint32_t number[5] = {};
  bool wildcard[5] = {};
  int field = kNoEntry;
  bool content = false;  // a digit, '/' or '*' was seen
  bool bad = false;      // more than four dotted fields, or a '.' after '/'

  void openIfClosed() noexcept {
    if (field != kNoEntry) return;
    *this = EntryScan{};
    field = 0;
  }
};

// A prefix outside 1..32 admits every address; it is kept as 0 so that a
// written prefix such as 288 never narrows to 32 in the 8-bit field.
uint8_t storedPrefix(int64_t prefix) noexcept {
  return (prefix >= 1 && prefix <= 32) ? static_cast<uint8_t>(prefix) : 0;
}

// Ends the entry in scan; appends it when well-formed and there is room.
void finishEntry(EntryScan& scan, IpWhitelist& list) noexcept {
  int64_t prefix;
  if (scan.field < kPrefixField) {
    prefix = 32;
    // Trailing marked zero fields widen an entry of exactly four fields.
    if (scan.field == 3) {
      for (int f = 3; f >= 0 && scan.number[f] == 0 && scan.wildcard[f]; --f) prefix -= 8;
    }
  } else {
    prefix = scan.number[kPrefixField];
  }
  if (scan.content && !scan.bad && list.count < IpWhitelist::kMaximumEntries) {
    const uint32_t address =
        (scan.number[0] << 24) + (scan.number[1] << 16) + (scan.number[2] << 8) + scan.number[3];
    list.entries[list.count++] = WhitelistEntry{address, storedPrefix(prefix)};
  }
  scan.field = kNoEntry;
  scan.content = false;
  scan.bad = false;
}

}  // namespace

void IpWhitelist::parse(const char* text) noexcept {
  if (text != whitelistCopy) {
    std::strncpy(whitelistCopy, text ? text : "", kTextCharacters);
    whitelistCopy[kTextCharacters] = '\0';
  }
  entries[0] = WhitelistEntry{kLoopback, 32};
  count = 1;

  EntryScan scan;
  for (const char* p = whitelistCopy;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      if (scan.bad) continue;
      scan.openIfClosed();
      if (scan.field <= kPrefixField) {
        scan.number[scan.field] = scan.number[scan.field] * 10u + static_cast<uint32_t>(c - '0');
      }
      scan.content = true;
    } else if (c == '/') {
      scan.openIfClosed();
      scan.content = true;
      scan.field = kPrefixField;
    } else if (c == '*') {
      scan.openIfClosed();
      scan.content = true;
      if (scan.field < kPrefixField) scan.wildcard[scan.field] = true;
    } else if (c == '.') {
      if (scan.field == kNoEntry) {
        scan.openIfClosed();  // the dot is used up by the opening
      } else {
        ++scan.field;
        if (scan.field >= kPrefixField) scan.bad = true;
      }
    } else if (c == '\0' || c == ' ' || c == ',' || c == ';') {
      finishEntry(scan, *this);
      if (c == '\0') break;
    }
    // Anything else (tab, line break, letters, bytes above 127) is skipped.
  }
}

bool IpWhitelist::refresh(const char* liveText) noexcept {
  const char* text = liveText ? liveText : "";
  if (std::strncmp(whitelistCopy, text, kTextCharacters) == 0) return false;
  parse(text);
  return true;
}

bool IpWhitelist::admits(uint32_t ipv4HostOrder) const noexcept {
  for (int32_t i = 0; i < count; ++i) {
    const WhitelistEntry& entry = entries[i];
    if (entry.prefixLength == 0 || entry.prefixLength > 32) return true;
    const int shift = 32 - entry.prefixLength;
    if (shift == 0 ? ipv4HostOrder == entry.address
                   : (ipv4HostOrder >> shift) == (entry.address >> shift)) {
      return true;
    }
  }
  return false;
}
