#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/NetworkAdapter.h"

// The machine's network interfaces, in the order the system lists them. The
// settings side keeps one for the whole run (built on first use, never
// rebuilt); every binding makes its own through findNetworkAdapter. No lock:
// each list belongs to its callers' thread.
class NetworkAdapterList {
 public:
  // Enumerates the interfaces into `out` (replacing its content): one record
  // per interface name, in order of first appearance; interfaces with only a
  // link entry, or no address, get empty texts. A failed enumeration gives an
  // empty list and no message.
  static void build(std::vector<NetworkAdapter>& out);

  // Builds afresh, replaces the records and marks the list valid.
  void refresh();

  bool isValid() const noexcept { return valid; }
  const std::vector<NetworkAdapter>& records() const noexcept { return adapters; }

 private:
  bool valid = false;
  std::vector<NetworkAdapter> adapters;
};

// The record named exactly `name` (case matters) that has an address of the
// wanted family, the last one when several qualify; the default record (index
// -1) when none does.
NetworkAdapter selectNetworkAdapter(const std::vector<NetworkAdapter>& records, bool wantIpv6, std::string_view name);

// selectNetworkAdapter over a fresh enumeration, so adapters that appeared
// since start-up are found.
NetworkAdapter findNetworkAdapter(bool wantIpv6, std::string_view name);
