/*
 * Wraps setsockopt and getsockopt so that every value is an int, builds the voice-traffic marking
 * on those wrappers, and tests IPv6 addresses for the link-local prefix.
 */
#include "platform/SocketOptions.h"

#include <sys/socket.h>

namespace Platform {

bool setSocketOption(int socket, int level, int option, int value) noexcept {
  return ::setsockopt(socket, level, option, &value, sizeof value) == 0;
}

bool getSocketOption(int socket, int level, int option, int& value) noexcept {
  socklen_t length = sizeof value;
  // value is zeroed first, so a result shorter than an int leaves no stale bytes.
  value = 0;
  return ::getsockopt(socket, level, option, &value, &length) == 0;
}

bool markVoiceTraffic(int socket, bool ipv6) noexcept {
  // The options are set in order: the IPv6 class, then IP_TOS, then the priority. The first
  // failure returns false, and the options after it stay unset.
  if (ipv6 && !setSocketOption(socket, IPPROTO_IPV6, IPV6_TCLASS, kVoiceTrafficClass)) return false;
  if (!setSocketOption(socket, IPPROTO_IP, IP_TOS, kVoiceTrafficClass)) return false;
  return setSocketOption(socket, SOL_SOCKET, SO_PRIORITY, kVoiceSocketPriority);
}

bool isLinkLocal(const in6_addr& address) noexcept {
  // Only the top ten bits count. fe80:: and febf:: both give 0x80 after masking and match, while
  // fec0:: gives 0xc0 and does not.
  return address.s6_addr[0] == 0xfe && (address.s6_addr[1] & 0xc0) == 0x80;
}

}  // namespace Platform
