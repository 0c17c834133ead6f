/*
 * Formats a raw IPv4 or IPv6 address as numeric text. It places the bytes in a zeroed socket
 * address of the matching family and calls getnameinfo with NI_NUMERICHOST, so no name lookup
 * takes place. The text goes into a local buffer first and is copied to the caller only if it
 * fits.
 */
#include "platform/SockaddrText.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

char* sockaddrToText(int family, const void* addressBytes, char* buffer, size_t capacity) noexcept {
  if (addressBytes == nullptr || buffer == nullptr || capacity == 0) return nullptr;
  // Zeroing leaves the port and the IPv6 scope id at 0, so only the address itself is formatted.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    // addressBytes must hold the address in network byte order: 4 bytes here, 16 for IPv6.
    std::memcpy(&v4->sin_addr, addressBytes, 4);
    length = sizeof(sockaddr_in);
  } else if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    std::memcpy(&v6->sin6_addr, addressBytes, 16);
    length = sizeof(sockaddr_in6);
  } else {
    return nullptr;
  }
  char text[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    return nullptr;
  }
  const size_t n = std::strlen(text);
  // Example: "::1" has n = 3 and needs a capacity of at least 4.
  if (n + 1 > capacity) return nullptr;
  std::memcpy(buffer, text, n + 1);
  return buffer;
}
