#include "web/IpWhitelist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // Packs the four octets with the first one highest: ip(10, 9, 8, 7) is 0x0A090807.
  return (a << 24) | (b << 16) | (c << 8) | d;
}

std::string entryText(const WhitelistEntry& entry) {
  char text[40];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u/%u", entry.address >> 24, (entry.address >> 16) & 255u,
                (entry.address >> 8) & 255u, entry.address & 255u, static_cast<unsigned>(entry.prefixLength));
  return text;
}

// The entries after the loopback entry, as text.
std::vector<std::string> parsedEntries(const IpWhitelist& list) {
  std::vector<std::string> result;
  for (int i = 1; i < list.count; ++i) result.push_back(entryText(list.entries[i]));
  return result;
}

struct Verdict {
  uint32_t address;
  bool admitted;
};

struct WhitelistCase {
  const char* text;
  std::vector<std::string> entries;  // after the loopback entry
  std::vector<Verdict> verdicts;     // 127.0.0.1 is checked for every case
};

// Two addresses that no restricted list covers, so admitting both shows that an entry admits
// everything.
const uint32_t kOutside1 = ip(10, 9, 8, 7);
const uint32_t kOutside2 = ip(203, 0, 113, 5);

const WhitelistCase kCases[] = {
    {"", {}, {{kOutside1, false}, {ip(127, 0, 0, 2), false}}},
    {"/0", {"0.0.0.0/0"}, {{kOutside1, true}, {kOutside2, true}}},
    {"127.0.0.1 192.168/16", {"127.0.0.1/32", "192.168.0.0/16"},
     {{ip(192, 168, 77, 1), true}, {ip(192, 169, 0, 1), false}}},
    {"127.0.0.1 192.168/16 10.1.2.3", {"127.0.0.1/32", "192.168.0.0/16", "10.1.2.3/32"},
     {{ip(10, 1, 2, 3), true}, {ip(10, 1, 2, 4), false}}},
    {" ,;10.0.0.1;, ", {"10.0.0.1/32"}, {{ip(10, 0, 0, 1), true}, {ip(10, 0, 0, 2), false}}},
    // A line break is no separator: the two run together and the entry goes bad.
    {"10.0.0.1\n10.0.0.2", {}, {{ip(10, 0, 0, 1), false}, {ip(10, 0, 0, 2), false}}},
    {"10.0.0.1 /24", {"10.0.0.1/32", "0.0.0.0/24"}, {{ip(0, 0, 0, 77), true}, {ip(10, 0, 0, 2), false}}},
    {"10.0.0.1/", {"10.0.0.1/0"}, {{kOutside1, true}, {kOutside2, true}}},
    {"/33", {"0.0.0.0/0"}, {{kOutside1, true}, {kOutside2, true}}},
    {"10.0.0.0/40", {"10.0.0.0/0"}, {{kOutside1, true}, {kOutside2, true}}},
    {"*.*.*.*", {"0.0.0.0/0"}, {{kOutside1, true}, {kOutside2, true}}},
    // A prefix is taken as a 32-bit number: 288 admits all, 2^32 + 8 wraps to 8.
    {"/288", {"0.0.0.0/0"}, {{kOutside1, true}, {kOutside2, true}}},
    {"10/4294967304", {"10.0.0.0/8"}, {{ip(10, 200, 0, 1), true}, {kOutside2, false}}},
    {"1.2.3.4.5", {}, {{ip(1, 2, 3, 4), false}, {kOutside1, false}}},
    {"1.2.3.4/24.5", {}, {{ip(1, 2, 3, 4), false}, {kOutside1, false}}},
    {"10.0.0.1.", {}, {{ip(10, 0, 0, 1), false}, {kOutside1, false}}},
    {"...", {}, {{0, false}, {kOutside1, false}}},
    {"abc", {}, {{0, false}, {kOutside1, false}}},
    {",;,", {}, {{0, false}, {kOutside1, false}}},
    {"10.0.0.256", {"10.0.1.0/32"}, {{ip(10, 0, 1, 0), true}, {ip(10, 0, 0, 0), false}}},
    {"300.1.1.1", {"44.1.1.1/32"}, {{0x2C010101u, true}, {kOutside1, false}}},
    {"1.256.1.1", {"2.0.1.1/32"}, {{ip(2, 0, 1, 1), true}, {ip(1, 0, 1, 1), false}}},
    {"1a2.3.4.5", {"12.3.4.5/32"}, {{ip(12, 3, 4, 5), true}, {ip(1, 3, 4, 5), false}}},
    {"1.2.3", {"1.2.3.0/32"}, {{ip(1, 2, 3, 0), true}, {ip(1, 2, 3, 1), false}}},
    {"192.168.1.1*", {"192.168.1.1/32"}, {{ip(192, 168, 1, 1), true}, {ip(192, 168, 1, 2), false}}},
    {"192.168.1*.*", {"192.168.1.0/24"}, {{ip(192, 168, 1, 99), true}, {ip(192, 168, 2, 1), false}}},
    {"172.22.16.0/24", {"172.22.16.0/24"}, {{ip(172, 22, 16, 200), true}, {ip(172, 22, 17, 1), false}}},
    {"172.22.16/24", {"172.22.16.0/24"}, {{ip(172, 22, 16, 200), true}, {ip(172, 22, 17, 1), false}}},
    {"172.22.16.*", {"172.22.16.0/24"}, {{ip(172, 22, 16, 200), true}, {ip(172, 22, 17, 1), false}}},
    {"192.*.*.*", {"192.0.0.0/8"}, {{ip(192, 5, 6, 7), true}, {ip(193, 0, 0, 0), false}}},
    {"192/8", {"192.0.0.0/8"}, {{ip(192, 5, 6, 7), true}, {ip(193, 0, 0, 0), false}}},
    {"192.*", {"192.0.0.0/32"}, {{ip(192, 0, 0, 0), true}, {ip(192, 0, 0, 1), false}}},
    {"192.*.1.*", {"192.0.1.0/24"}, {{ip(192, 0, 1, 9), true}, {ip(192, 7, 1, 9), false}}},
    {"1.2.*.4", {"1.2.0.4/32"}, {{ip(1, 2, 0, 4), true}, {ip(1, 2, 9, 4), false}}},
    {"10.0.0.0/2/4", {"10.0.0.0/24"}, {{ip(10, 0, 0, 250), true}, {ip(10, 0, 1, 0), false}}},
    {"10.1.2.3/16", {"10.1.2.3/16"}, {{ip(10, 1, 200, 7), true}, {ip(10, 2, 0, 0), false}}},
    // An entry never takes over numbers or marks from the one before it.
    {"1.2.3.* 4", {"1.2.3.0/24", "4.0.0.0/32"}, {{ip(4, 0, 0, 0), true}, {ip(4, 2, 3, 0), false}}},
    {"10.0.0.1 *.*.*.*", {"10.0.0.1/32", "0.0.0.0/0"}, {{kOutside1, true}, {kOutside2, true}}},
};

TEST(IpWhitelist, ParsesEntriesAndJudgesAddresses) {
  for (const WhitelistCase& c : kCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    IpWhitelist list;
    list.parse(c.text);
    EXPECT_EQ(entryText(list.entries[0]), "127.0.0.1/32");
    EXPECT_EQ(parsedEntries(list), c.entries);
    EXPECT_TRUE(list.admits(ip(127, 0, 0, 1)));
    for (const Verdict& v : c.verdicts) {
      EXPECT_EQ(list.admits(v.address), v.admitted) << "address 0x" << std::hex << v.address;
    }
  }
}

TEST(IpWhitelist, KeepsTheFirst255EntriesOfTheText) {
  std::string text;
  for (int i = 1; i <= 300; ++i) text += std::to_string(i) + ",";
  IpWhitelist list;
  list.parse(text.c_str());
  // 256 is the loopback entry plus the first 255 entries of the text.
  ASSERT_EQ(list.count, 256);
  EXPECT_EQ(entryText(list.entries[255]), "255.0.0.0/32");
  EXPECT_TRUE(list.admits(ip(255, 0, 0, 0)));
  EXPECT_FALSE(list.admits(ip(0, 0, 0, 0)));  // entry 256 of the text, 256 wrapped to 0
}

TEST(IpWhitelist, OnlyTheFirst1024CharactersCount) {
  // The entry is cut after "10.0" and parsed as far as it goes.
  const std::string text = std::string(1020, ' ') + "10.0.0.1";
  IpWhitelist list;
  list.parse(text.c_str());
  EXPECT_EQ(std::string(list.whitelistCopy).size(), 1024u);
  EXPECT_EQ(parsedEntries(list), std::vector<std::string>{"10.0.0.0/32"});
}

TEST(IpWhitelist, RefreshParsesOnlyAChangeWithinTheFirst1024Characters) {
  std::string live = "10.0.0.1" + std::string(1016, ' ') + "10.0.0.2";
  IpWhitelist list;
  list.parse(live.c_str());
  ASSERT_EQ(parsedEntries(list), std::vector<std::string>{"10.0.0.1/32"});

  // Unchanged text: no parse. A stale entry planted behind the list's back stays.
  list.entries[1].address = ip(10, 0, 0, 9);
  EXPECT_FALSE(list.refresh(live.c_str()));
  EXPECT_TRUE(list.admits(ip(10, 0, 0, 9)));

  // Index 1030 falls inside the second address, beyond the 1024 characters that refresh compares.
  live[1030] = '3';  // beyond character 1024: unnoticed
  EXPECT_FALSE(list.refresh(live.c_str()));

  // Index 7 is the last digit of the first address, so the kept copy differs and the list is
  // parsed again, which also drops the planted entry.
  live[7] = '5';
  EXPECT_TRUE(list.refresh(live.c_str()));
  EXPECT_EQ(parsedEntries(list), std::vector<std::string>{"10.0.0.5/32"});
  EXPECT_FALSE(list.admits(ip(10, 0, 0, 9)));

  EXPECT_TRUE(list.refresh(""));
  // Empty text leaves only the loopback entry; refreshing with "" again finds no difference and
  // returns false.
  EXPECT_EQ(list.count, 1);
  EXPECT_FALSE(list.refresh(""));
}

}  // namespace
