#pragma once

#include <netinet/in.h>

// Socket options of the stream's UDP destinations, over POSIX sockets. Every
// failure leaves its reason in errno.
namespace Platform {

// Traffic class of the stream: DSCP 46 (expedited forwarding) in the upper six
// bits of the IPv4 TOS / IPv6 traffic class byte, and the matching socket
// priority for the local queueing disciplines.
inline constexpr int kVoiceTrafficClass = 0xB8;
inline constexpr int kVoiceSocketPriority = 6;

// Option values are always passed as int with length sizeof(int): Linux
// refuses one-byte values with EINVAL.
bool setSocketOption(int socket, int level, int option, int value) noexcept;
bool getSocketOption(int socket, int level, int option, int& value) noexcept;

// Marks outgoing datagrams as voice traffic: IP_TOS on an IPv4 socket; on an
// IPv6 socket IPV6_TCLASS, and IP_TOS too for its IPv4-mapped traffic; then
// SO_PRIORITY on both. Stops at the first failure (errno tells why).
bool markVoiceTraffic(int socket, bool ipv6) noexcept;

// fe80::/10: such an address can only be bound with the scope id of its link.
bool isLinkLocal(const in6_addr& address) noexcept;

}  // namespace Platform
