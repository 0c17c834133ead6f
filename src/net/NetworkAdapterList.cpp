/*
 * Enumerates the machine's interfaces with getifaddrs and folds every address entry into one
 * record per interface name, then picks a record by exact name and address family. build fills a
 * caller's vector: refresh keeps the result in the object, and findNetworkAdapter uses it once and
 * throws it away. selectNetworkAdapter only reads records.
 */
#include "net/NetworkAdapterList.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/SockaddrText.h"

namespace {
// The text of an address as the adapter list shows it: the bare address, so
// IPv6 texts carry no scope suffix. Empty when it does not convert.
std::string addressText(const sockaddr* address) {
  // 100 bytes is more than the 46 that the longest IPv6 text and its terminating zero need.
  char buffer[100] = {};
  const void* bytes = nullptr;
  if (address->sa_family == AF_INET) {
    bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
  } else if (address->sa_family == AF_INET6) {
    bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  } else {
    return {};
  }
  const char* text = sockaddrToText(address->sa_family, bytes, buffer, sizeof buffer);
  return text != nullptr ? text : "";
}
}  // namespace

void NetworkAdapterList::build(std::vector<NetworkAdapter>& out) {
  out.clear();
  ifaddrs* list = nullptr;
  // The vector was cleared first, so a failed enumeration leaves it empty.
  if (getifaddrs(&list) != 0) return;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    // An IPv4 address with a label ("eth0:1") belongs to its interface; Linux
    // interface names never hold ':'.
    std::string name = entry->ifa_name;
    // find gives npos when there is no ':', so substr keeps the whole name, while "eth0:1" becomes
    // "eth0".
    name = name.substr(0, name.find(':'));
    NetworkAdapter* record = nullptr;
    // A linear search keeps the order of first appearance. The record pointer stays valid because
    // out only grows below, after which the pointer is reset to back().
    for (NetworkAdapter& existing : out) {
      if (existing.name == name) {
        record = &existing;
        break;
      }
    }
    if (record == nullptr) {
      NetworkAdapter fresh;
      fresh.name = name;
      const unsigned index = if_nametoindex(name.c_str());
      // if_nametoindex gives 0 for a name it does not know, and that is stored as -1.
      fresh.interfaceIndex = index == 0 ? -1 : static_cast<int32_t>(index);
      out.push_back(std::move(fresh));
      record = &out.back();
    }
    // The record already exists by now, so an entry without an address still lists its interface,
    // with empty texts.
    if (entry->ifa_addr == nullptr) continue;
    // Only the first address of each family is kept. If one converts to an empty text, the next
    // address of that family can still fill it.
    if (entry->ifa_addr->sa_family == AF_INET && record->ipv4Text.empty()) {
      record->ipv4Text = addressText(entry->ifa_addr);
    } else if (entry->ifa_addr->sa_family == AF_INET6 && record->ipv6Text.empty()) {
      record->ipv6Text = addressText(entry->ifa_addr);
    }
  }
  freeifaddrs(list);
}

void NetworkAdapterList::refresh() {
  std::vector<NetworkAdapter> fresh;
  build(fresh);
  // The list is built in a local vector and moved in, so the old records stay untouched until the
  // new ones are complete.
  adapters = std::move(fresh);
  valid = true;
}

NetworkAdapter selectNetworkAdapter(const std::vector<NetworkAdapter>& records, bool wantIpv6, std::string_view name) {
  NetworkAdapter result;
  for (const NetworkAdapter& record : records) {
    if (record.name != name) continue;
    if ((wantIpv6 ? record.ipv6Text : record.ipv4Text).empty()) continue;
    // There is no break, so a later match overwrites an earlier one.
    result = record;
  }
  return result;
}

NetworkAdapter findNetworkAdapter(bool wantIpv6, std::string_view name) {
  std::vector<NetworkAdapter> fresh;
  NetworkAdapterList::build(fresh);
  return selectNetworkAdapter(fresh, wantIpv6, name);
}
