#pragma once

#include <cstddef>

// The names under which this machine's web server may be addressed: the Host
// header of a request must be an IPv4 literal, "localhost" or one of the
// machine's own names, so that a foreign name resolving to this machine (DNS
// rebinding) reaches nothing.
class HostNames {
 public:
  static constexpr std::size_t kNameBytes = 256;

  // Reads the machine's host name and its fully qualified form (the resolver's
  // canonical name, which may ask the name service and take a while).
  void load() noexcept;
  // True for a Host value (length bytes, with or without ":port") that names
  // an IPv4 address, localhost or this machine; an empty value names no host
  // and is admitted like a missing header.
  bool admits(const char* value, std::size_t length) const noexcept;

 private:
  char hostName[kNameBytes] = {};
  char qualifiedName[kNameBytes] = {};
};
