/*
 * Checks adapter lookup three ways: a pure selection rule over given records, the live list
 * against iproute2 output, and a one-off lookup of loopback. The selection cases show the name
 * must match exactly, with case counting and no prefix match. The chosen record must carry an
 * address of the requested family, and among same-name records the last such one wins. A miss
 * gives an empty record with index -1.
 */
#include "net/NetworkAdapterList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/MissingTool.h"

namespace {

NetworkAdapter record(const char* name, const char* ipv4, const char* ipv6, int index) {
  NetworkAdapter r;
  r.name = name;
  r.ipv4Text = ipv4;
  r.ipv6Text = ipv6;
  r.interfaceIndex = index;
  return r;
}

TEST(NetworkAdapterList, SelectionRule) {
  const std::vector<NetworkAdapter> records = {
      record("eth0", "10.0.0.1", "fd00::1", 2),
      record("Eth0", "10.0.0.9", "fd00::9", 3),
      record("v6only", "", "fd00::6", 4),
      record("v4only", "10.0.0.4", "", 5),
      record("bare", "", "", 6),
      record("twin", "10.1.0.1", "fd01::1", 7),
      record("twin", "10.1.0.2", "", 8),
      record("twin", "", "fd01::3", 9),
  };
  struct Case {
    const char* name;
    bool wantIpv6;
    int index;
  };
  // For example, "twin" has indexes 7 (both families), 8 (IPv4) and 9 (IPv6), so IPv4 picks 8 and
  // IPv6 picks 9. "eth0" with IPv6 still picks 2 because that record has an IPv6 address.
  const Case cases[] = {
      {"eth0", false, 2},   {"Eth0", false, 3},  {"ETH0", false, -1},  {"eth", false, -1},
      {"eth0", true, 2},    {"v6only", false, -1}, {"v6only", true, 4}, {"v4only", true, -1},
      {"v4only", false, 5}, {"bare", false, -1}, {"bare", true, -1},   {"twin", false, 8},
      {"twin", true, 9},    {"", false, -1},     {"nosuchif0", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.wantIpv6 ? " v6" : " v4"));
    const NetworkAdapter found = selectNetworkAdapter(records, c.wantIpv6, c.name);
    EXPECT_EQ(found.interfaceIndex, c.index);
    if (c.index < 0) {
      EXPECT_TRUE(found.name.empty());
      EXPECT_TRUE(found.ipv4Text.empty());
      EXPECT_TRUE(found.ipv6Text.empty());
    } else {
      EXPECT_EQ(found.name, c.name);
    }
  }
}

// Returns the command's whole standard output, or an empty string if popen fails; an empty result
// leads the iproute2 test to skip.
std::string run(const char* command) {
  std::string out;
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

struct IpInterface {
  std::string name;
  int index = -1;
  std::string ipv4;
  std::string ipv6;
};

// The interfaces as iproute2 lists them, in its order.
std::vector<IpInterface> listWithIp() {
  std::vector<IpInterface> interfaces;
  std::istringstream links(run("ip -o link 2>/dev/null"));
  for (std::string line; std::getline(links, line);) {
    // A line of "ip -o link" begins "2: eth0: <...>". The index comes before the first ": ", and
    // the name runs to the next ':' with any "@parent" suffix removed.
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    IpInterface i;
    i.index = std::stoi(line.substr(0, colon));
    const size_t end = line.find(':', colon + 2);
    i.name = line.substr(colon + 2, end - colon - 2);
    const size_t at = i.name.find('@');
    if (at != std::string::npos) i.name.resize(at);
    interfaces.push_back(i);
  }
  std::istringstream addresses(run("ip -o addr 2>/dev/null"));
  for (std::string line; std::getline(addresses, line);) {
    std::istringstream fields(line);
    std::string index, name, family, address;
    fields >> index >> name >> family >> address;
    address = address.substr(0, address.find('/'));
    for (IpInterface& i : interfaces) {
      if (i.name != name) continue;
      if (family == "inet" && i.ipv4.empty()) i.ipv4 = address;
      if (family == "inet6" && i.ipv6.empty()) i.ipv6 = address;
    }
  }
  return interfaces;
}

TEST(NetworkAdapterList, MatchesIproute2) {
  const std::vector<IpInterface> expected = listWithIp();
  // Without iproute2 the test is skipped, except on CI.
  if (expected.empty()) TESSARYN_SKIP_UNLESS_CI("ip (iproute2) is not available");
  NetworkAdapterList list;
  // A new list is not valid until refresh; afterwards its records must match iproute2's order,
  // indexes and first addresses.
  EXPECT_FALSE(list.isValid());
  list.refresh();
  EXPECT_TRUE(list.isValid());
  const auto& records = list.records();
  ASSERT_EQ(records.size(), expected.size());
  for (size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(expected[k].name);
    EXPECT_EQ(records[k].name, expected[k].name);
    EXPECT_EQ(records[k].interfaceIndex, expected[k].index);
    EXPECT_EQ(records[k].ipv4Text, expected[k].ipv4);
    EXPECT_EQ(records[k].ipv6Text, expected[k].ipv6);
  }
}

TEST(NetworkAdapterList, FindsLoopbackAfresh) {
  // Looks up by name without a list object of the caller's; an unknown name yields index -1.
  const NetworkAdapter lo = findNetworkAdapter(false, "lo");
  EXPECT_EQ(lo.ipv4Text, "127.0.0.1");
  EXPECT_GT(lo.interfaceIndex, 0);
  EXPECT_EQ(findNetworkAdapter(false, "nosuchif0").interfaceIndex, -1);
}

}  // namespace
