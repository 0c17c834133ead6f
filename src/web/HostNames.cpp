/*
 * Collects the machine's names once and tests Host header values against them. The port and one
 * trailing dot are stripped first. The value is then admitted when it is empty, an IPv4 literal,
 * localhost, or either loaded name compared without case.
 */
#include "web/HostNames.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

namespace {

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const char* name, std::size_t length, const char* known) noexcept {
  // An empty known name matches nothing, so after a failed load only literals and localhost pass.
  if (known[0] == '\0' || std::strlen(known) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (lower(name[i]) != lower(known[i])) return false;
  }
  return true;
}

}  // namespace

void HostNames::load() noexcept {
  hostName[0] = '\0';
  qualifiedName[0] = '\0';
  // One byte is kept back and set below, since a truncated name need not end in a terminator.
  if (::gethostname(hostName, sizeof hostName - 1) != 0) {
    hostName[0] = '\0';
    return;
  }
  hostName[sizeof hostName - 1] = '\0';
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(hostName, nullptr, &hints, &found) != 0 || found == nullptr) return;
  if (found->ai_canonname != nullptr) {
    std::strncpy(qualifiedName, found->ai_canonname, sizeof qualifiedName - 1);
    qualifiedName[sizeof qualifiedName - 1] = '\0';
  }
  ::freeaddrinfo(found);
}

bool HostNames::admits(const char* value, std::size_t length) const noexcept {
  // The port, then one trailing dot of a fully qualified name.
  std::size_t end = length;
  while (end > 0 && value[end - 1] >= '0' && value[end - 1] <= '9') --end;
  length = end > 0 && value[end - 1] == ':' ? end - 1 : length;
  if (length > 0 && value[length - 1] == '.') --length;
  if (length == 0) return true;
  if (length >= kNameBytes) return false;
  char name[kNameBytes];
  std::memcpy(name, value, length);
  name[length] = '\0';
  in_addr address{};
  if (::inet_pton(AF_INET, name, &address) == 1) return true;
  return sameName(name, length, "localhost") || sameName(name, length, hostName) ||
         sameName(name, length, qualifiedName);
}
