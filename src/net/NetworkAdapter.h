#pragma once

#include <string>

// One network adapter of the machine: the interfaces offered as choices and
// used to bind a destination's socket.
struct NetworkAdapter {
  std::string name;
  std::string ipv4Text;  // first IPv4 unicast address, empty when none
  std::string ipv6Text;  // first IPv6 unicast address, empty when none
  int interfaceIndex = 0;
};
