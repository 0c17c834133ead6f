#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/UdpSocket.h"  // closeSocket

// The TCP calls of the web server over POSIX sockets. IPv4 only. Every
// descriptor is created close-on-exec. Failures leave their reason in errno.
namespace Platform {

// A listening socket on 0.0.0.0:port with SO_REUSEADDR (so a restart on the
// same port does not wait for TIME_WAIT) and the given backlog; -1 on failure
// (errno from the failing step, the socket closed).
int openListeningSocket(uint16_t port, int backlog) noexcept;

// Accepts one connection. On success fills the client's IPv4 address in host
// byte order and its dotted text (at most 15 characters and a NUL).
int acceptConnection(int listenSocket, uint32_t& addressHostOrder, char (&addressText)[16]) noexcept;

// Waits until one of count sockets is readable (or closed), at most timeoutMs.
// readable[i] tells which. Returns the number readable, 0 on time-out, -1 on
// failure (EINTR included). count is at most 64.
int waitReadable(const int* sockets, int count, bool* readable, int timeoutMs) noexcept;

// SO_SNDTIMEO: a send that cannot go on within timeoutMs fails.
bool setSendTimeout(int socket, int timeoutMs) noexcept;

// Ends the connection without destroying a reply in flight: shutdown of the
// send side, then what the client still sends is read away until it closes,
// at most lingerMs and maxBytes, then close.
void closeGracefully(int socket, int lingerMs, size_t maxBytes) noexcept;

// Breaks every blocking call on the socket (both directions); the descriptor
// stays open for its owner to close.
void shutdownSocket(int socket) noexcept;

}  // namespace Platform
