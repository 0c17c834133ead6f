#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <optional>

#include "support/TcpTable.h"

// The queues of the server's end of a test client's loopback connection, as
// the kernel shows them in its TCP table: what the server sent that the
// client has not taken in yet, and what reached the server that it has not
// read. They show where the server's thread is without asking it: all sent
// bytes read means the worker took them; a send queue that stays filled means
// the client's window is closed and the server's sends wait.
struct ServerSocketQueues {
  long unacknowledged = 0;  // tx_queue
  long unread = 0;          // rx_queue
};

// Nothing when the client is not connected or the kernel does not list the
// server's end (it has closed it).
inline std::optional<ServerSocketQueues> serverSocketQueues(int clientSocket) {
  sockaddr_in own{};
  sockaddr_in peer{};
  socklen_t length = sizeof own;
  if (getsockname(clientSocket, reinterpret_cast<sockaddr*>(&own), &length) != 0) return std::nullopt;
  length = sizeof peer;
  if (getpeername(clientSocket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
  // The kernel prints an address as its 32-bit word in host order and a port
  // as a number, both in hexadecimal.
  char serverEnd[32];
  char clientEnd[32];
  std::snprintf(serverEnd, sizeof serverEnd, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
  std::snprintf(clientEnd, sizeof clientEnd, "%08X:%04X", own.sin_addr.s_addr, ntohs(own.sin_port));
  for (const TcpRow& row : tcpTable()) {
    if (row.local == serverEnd && row.remote == clientEnd) {
      return ServerSocketQueues{static_cast<long>(row.unacknowledged), static_cast<long>(row.unread)};
    }
  }
  return std::nullopt;
}

// True once the server has read everything the client sent so far.
inline bool serverReadAll(int clientSocket) {
  const auto queues = serverSocketQueues(clientSocket);
  return queues.has_value() && queues->unread == 0;
}
