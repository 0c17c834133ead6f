#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "web/ByteChannel.h"

// A connection's channel with the bytes that arrived behind its request head
// in front: a FAKEWEBSOCKET client sends its first frame without waiting for
// an answer, and a worker that reads the head late takes that frame in the
// same receive. Those bytes are served first, then the socket's. The bytes and
// the count taken belong to the worker slot and last for the connection.
class EarlyBytesChannel final : public ByteChannel {
 public:
  EarlyBytesChannel(ByteChannel& socket, const uint8_t* bytes, int count, int& taken) noexcept
      : socket(socket), bytes(bytes), count(count), taken(taken) {}

  long receive(void* buffer, size_t wanted, int64_t deadlineMs) noexcept override {
    if (taken >= count) return socket.receive(buffer, wanted, deadlineMs);
    const size_t n = std::min(wanted, static_cast<size_t>(count - taken));
    std::memcpy(buffer, bytes + taken, n);
    taken += static_cast<int>(n);
    return static_cast<long>(n);
  }
  long send(const void* data, size_t length) noexcept override { return socket.send(data, length); }

 private:
  ByteChannel& socket;
  const uint8_t* bytes;
  int count;
  int& taken;
};
