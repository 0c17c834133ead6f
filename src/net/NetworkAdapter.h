#pragma once

#include <cstdint>
#include <string>

// One network adapter of the machine: the interfaces offered as choices and
// used to bind a destination's socket.
struct NetworkAdapter {
  std::string name;      // the interface name, e.g. "lo", "eth0"
  std::string ipv4Text;  // first IPv4 unicast address, empty when none
  std::string ipv6Text;  // first IPv6 unicast address (no scope suffix), empty when none
  int32_t interfaceIndex = -1;  // -1 in a record that names no adapter
};
