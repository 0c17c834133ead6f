#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The reply of one request pass, gathered while the request mutex is held and
// sent once it is released, so that a client that reads slowly holds up its
// own connection only. While a capture is open, every send this thread makes
// to the captured socket through sendBytes lands here, in order. Owned by one
// worker slot; used by its worker thread alone.
class ReplyOutbox {
 public:
  // Larger than any reply the pages and protocols produce; a reply past it
  // is refused whole.
  static constexpr std::size_t kLimit = std::size_t{4} << 20;

  enum class Outcome { Sent, SendFailed, TooLarge };

  ReplyOutbox() = default;
  ReplyOutbox(const ReplyOutbox&) = delete;
  ReplyOutbox& operator=(const ReplyOutbox&) = delete;

  // Begins capturing this thread's sends to socket; the outbox starts empty.
  void open(int socket) noexcept;
  // Ends the capture and sends what was gathered in one send (nothing when the
  // reply passed kLimit), then empties the outbox.
  Outcome deliver() noexcept;
  // Appends bytes; false once the reply passed kLimit (the gathered bytes are
  // dropped then, and so is everything appended after).
  bool append(const void* bytes, std::size_t count) noexcept;

  // The outbox capturing this thread's sends to socket, or null.
  static ReplyOutbox* capturing(int socket) noexcept;

 private:
  static constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

  std::vector<uint8_t> bytes;
  int socket = -1;
  bool tooLarge = false;
};
