#pragma once

#include <cstddef>
#include <cstdint>

// The byte stream a request head and WebSocket frames are read from and their
// control answers written to: a client socket in the server, a buffer in
// tests and fuzzing.
class ByteChannel {
 public:
  static constexpr int64_t kNoDeadline = -1;

  virtual ~ByteChannel() = default;
  // Receives at most count bytes; waits at most until deadlineMs (monotonic
  // milliseconds, Platform clock) unless it is kNoDeadline. Returns the
  // bytes received, 0 when the peer closed or the deadline passed, negative
  // on an error.
  virtual long receive(void* buffer, size_t count, int64_t deadlineMs) noexcept = 0;
  // Sends count bytes in one call; the result is the send's.
  virtual long send(const void* bytes, size_t count) noexcept = 0;
};
