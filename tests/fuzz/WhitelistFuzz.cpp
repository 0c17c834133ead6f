// The white-list parser against a second, independent reading of its rules
// (one scan index over the dotted fields and the prefix), then refresh with a
// second text. Input: the white-list text, optionally a NUL and a second text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "web/IpWhitelist.h"

namespace {

// One expected white-list entry; the address packs the four dotted fields, the first field in the
// top byte.
struct ReferenceEntry {
  uint32_t address;
  int32_t prefix;  // as written; outside 1..32 it admits every address
};

// The list is built in one pass. Index -1 means no entry is open; indexes 0 to 3 are the dotted
// fields and 4 is the prefix. The fixed entry 0x7F000001/32 always comes first, and there are at
// most 256 entries in all.
std::vector<ReferenceEntry> referenceParse(const std::string& whole) {
  const std::string text = whole.substr(0, IpWhitelist::kTextCharacters);
  std::vector<ReferenceEntry> entries{{0x7F000001u, 32}};
  uint32_t value[5] = {};
  bool marked[5] = {};
  int index = -1;
  bool seen = false;
  bool bad = false;
  auto open = [&] {
    if (index >= 0) return;
    for (int i = 0; i < 5; ++i) value[i] = 0, marked[i] = false;
    index = 0;
  };
  // The pass runs one step past the end, reading a '\0' there, so the last entry is closed like
  // any other.
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    if (c >= '0' && c <= '9') {
      if (bad) continue;
      open();
      value[index] = value[index] * 10u + static_cast<uint32_t>(c - '0');
      seen = true;
    } else if (c == '/') {
      open();
      seen = true;
      index = 4;
    } else if (c == '*') {
      open();
      if (index < 4) marked[index] = true;
      seen = true;
    } else if (c == '.') {
      // A '.' alone opens an entry without setting seen, so "." adds nothing; a fourth dot, or any
      // dot after '/', spoils the entry.
      if (index < 0) {
        open();
      } else if (++index >= 4) {
        bad = true;
      }
    } else if (c == '\0' || c == ' ' || c == ',' || c == ';') {
      int32_t prefix = static_cast<int32_t>(value[4]);
      if (index < 4) {
        prefix = 32;
        // Marked zero fields are counted back from field 3 only: "10.*.*.*" gives 32 - 3*8 = 8.
        // "10.*" stays at 32, and so does "10.*.*.5", because the count stops at 5.
        for (int k = index == 3 ? 3 : -1; k >= 0 && value[k] == 0 && marked[k]; --k) prefix -= 8;
      }
      if (seen && !bad && entries.size() < 256) {
        entries.push_back({(value[0] << 24) + (value[1] << 16) + (value[2] << 8) + value[3], prefix});
      }
      index = -1;
      seen = bad = false;
    }
  }
  return entries;
}

// Prefix 8 compares address >> 24; prefix 32 needs the exact address; 0 or anything above 32
// admits everything.
bool referenceAdmits(const std::vector<ReferenceEntry>& entries, uint32_t address) {
  for (const ReferenceEntry& e : entries) {
    if (e.prefix == 32 ? address == e.address
        : (e.prefix >= 1 && e.prefix <= 31) ? (address >> (32 - e.prefix)) == (e.address >> (32 - e.prefix))
                                             : true) {
      return true;
    }
  }
  return false;
}

void checkAgainstReference(const IpWhitelist& list, const std::string& text, uint32_t probe) {
  const std::vector<ReferenceEntry> expected = referenceParse(text);
  fuzzCheck(list.count == static_cast<int32_t>(expected.size()));
  fuzzCheck(std::strlen(list.whitelistCopy) <= IpWhitelist::kTextCharacters);
  std::vector<uint32_t> probes{probe, 0x7F000001u, 0u, 0xFFFFFFFFu};
  for (size_t i = 0; i < expected.size(); ++i) {
    const int32_t p = expected[i].prefix;
    fuzzCheck(list.entries[i].address == expected[i].address);
    fuzzCheck(list.entries[i].prefixLength == ((p >= 1 && p <= 32) ? p : 0));
  }
  // Addresses at and near a few entries (every entry costs too much per run).
  for (size_t i = 1; i < expected.size(); i += 1 + expected.size() / 6) {
    probes.push_back(expected[i].address);
    probes.push_back(expected[i].address ^ (probe & 0x00FFFFFFu));
    probes.push_back(expected[i].address ^ 0x80000000u);
  }
  for (uint32_t address : probes) fuzzCheck(list.admits(address) == referenceAdmits(expected, address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string first = input.substr(0, split);
  // The probe is the 32-bit FNV-1a hash of the whole input.
  uint32_t probe = 2166136261u;
  for (uint8_t byte : input) probe = (probe ^ byte) * 16777619u;

  IpWhitelist list;
  list.parse(first.c_str());
  checkAgainstReference(list, first, probe);
  fuzzCheck(!list.refresh(first.c_str()));

  if (split != std::string::npos) {
    const std::string second = input.substr(split + 1, input.find('\0', split + 1) - split - 1);
    // Refresh reports a change only when the parts within kTextCharacters differ; after it, the
    // list must match the text now in effect.
    const bool differs = first.substr(0, IpWhitelist::kTextCharacters) != second.substr(0, IpWhitelist::kTextCharacters);
    fuzzCheck(list.refresh(second.c_str()) == differs);
    checkAgainstReference(list, differs ? second : first, probe);
  }
  return 0;
}
