#pragma once

#include "web/ByteChannel.h"

// A ByteChannel over a connected stream socket. Receives wait in poll until
// the deadline (without one, in the blocking receive, which a shutdown of the
// socket breaks); sends go out with MSG_NOSIGNAL.
class SocketChannel final : public ByteChannel {
 public:
  explicit SocketChannel(int socket) noexcept : socket(socket) {}
  long receive(void* buffer, size_t count, int64_t deadlineMs) noexcept override;
  long send(const void* bytes, size_t count) noexcept override;

 private:
  int socket;
};
