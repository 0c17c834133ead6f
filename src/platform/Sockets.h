#pragma once

#include <netinet/in.h>

// The UDP socket calls of the destinations, over POSIX sockets. The process
// needs no socket-library start-up; every failure leaves its reason in errno.
namespace Platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// Traffic class of the stream: DSCP 46 (expedited forwarding) in the upper six
// bits of the IPv4 TOS / IPv6 traffic class byte, and the matching socket
// priority for the local queueing disciplines.
inline constexpr int kVoiceTrafficClass = 0xB8;
inline constexpr int kVoiceSocketPriority = 6;

// The errno of the last failed socket call on this thread.
int lastSocketError() noexcept;

// socket(family, SOCK_DGRAM, 0); kInvalidSocket on failure.
SocketHandle openDatagramSocket(int family) noexcept;
void closeSocket(SocketHandle socket) noexcept;

// Option values are always passed as int with length sizeof(int): Linux
// refuses one-byte values with EINVAL.
bool setSocketOption(SocketHandle socket, int level, int option, int value) noexcept;
bool getSocketOption(SocketHandle socket, int level, int option, int& value) noexcept;

// Marks outgoing datagrams as voice traffic: IP_TOS on an IPv4 socket; on an
// IPv6 socket IPV6_TCLASS, and IP_TOS too for its IPv4-mapped traffic; then
// SO_PRIORITY on both. Stops at the first failure (errno tells why).
bool markVoiceTraffic(SocketHandle socket, bool ipv6) noexcept;

// fe80::/10: such an address can only be bound with the scope id of its link.
bool isLinkLocal(const in6_addr& address) noexcept;

}  // namespace Platform
