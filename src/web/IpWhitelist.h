#pragma once

#include <cstdint>

// One admitted range: the leading prefixLength bits of a client address must
// equal those of address. prefixLength is 1 to 32, or 0 for an entry that
// admits every address.
struct WhitelistEntry {
  uint32_t address;       // host order: a.b.c.d is a·2^24 + b·2^16 + c·2^8 + d
  uint8_t prefixLength;
};

// The web server's IP white list: a copy of the white-list text as last parsed
// and the entries parsed from it. Entry 0 is always 127.0.0.1/32, so the local
// machine is always admitted.
//
// Owned by one thread (the server's start, then its listener): no lock. The
// live text belongs to the parameters object; its reader holds that object's
// lock while refresh reads it.
class IpWhitelist {
 public:
  static constexpr int kTextCharacters = 1024;
  static constexpr int kMaximumEntries = 256;

  // Copies at most kTextCharacters of text (null reads as "") and rebuilds
  // the entries from the copy. Malformed entries and those beyond the 255th
  // of the text are dropped without a message.
  void parse(const char* text) noexcept;

  // Parses liveText when its first kTextCharacters differ from the copy;
  // returns true when it did. A change further on goes unnoticed.
  bool refresh(const char* liveText) noexcept;

  bool admits(uint32_t ipv4HostOrder) const noexcept;

  char whitelistCopy[kTextCharacters + 1] = {};  // always terminated
  WhitelistEntry entries[kMaximumEntries] = {{0x7F000001u, 32}};
  int32_t count = 1;  // valid entries, 1 to 256; those from count on are stale
};
