#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

// A socketpair whose far end a thread drains, so that a benchmark can send
// replies over a real socket without a client.
struct DrainedSocket {
  DrainedSocket() {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    drain = std::thread([this] {
      char buffer[65536];
      while (::read(fds[1], buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~DrainedSocket() {
    ::shutdown(fds[0], SHUT_RDWR);
    drain.join();
    ::close(fds[0]);
    ::close(fds[1]);
  }
  DrainedSocket(const DrainedSocket&) = delete;
  DrainedSocket& operator=(const DrainedSocket&) = delete;

  int fds[2];
  std::thread drain;
};
