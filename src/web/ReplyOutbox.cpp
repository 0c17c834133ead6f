/*
 * Gathers one reply and sends it later. A thread-local pointer marks the open outbox: open sets
 * it, capturing finds it by socket, and deliver clears it before sending.
 */
#include "web/ReplyOutbox.h"

#include <new>

#include "web/WebSocketWriter.h"

namespace {
thread_local ReplyOutbox* activeOutbox = nullptr;
}  // namespace

void ReplyOutbox::open(int socket_) noexcept {
  socket = socket_;
  bytes.clear();
  tooLarge = false;
  activeOutbox = this;
}

ReplyOutbox* ReplyOutbox::capturing(int socket_) noexcept {
  ReplyOutbox* outbox = activeOutbox;
  return outbox != nullptr && outbox->socket == socket_ ? outbox : nullptr;
}

bool ReplyOutbox::append(const void* data, std::size_t count) noexcept {
  if (tooLarge) return false;
  // Written as a subtraction so that size plus count cannot overflow.
  if (count > kLimit - bytes.size()) {
    tooLarge = true;
    bytes.clear();
    return false;
  }
  try {
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + count);
  } catch (const std::bad_alloc&) {
    tooLarge = true;
    bytes.clear();
    return false;
  }
  return true;
}

ReplyOutbox::Outcome ReplyOutbox::deliver() noexcept {
  // Cleared before the send, so that sendBytes writes to the socket instead of capturing back into
  // this outbox.
  if (activeOutbox == this) activeOutbox = nullptr;
  Outcome outcome = tooLarge ? Outcome::TooLarge : Outcome::Sent;
  if (!tooLarge && !bytes.empty() && sendBytes(socket, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
    outcome = Outcome::SendFailed;
  }
  bytes.clear();
  // A rare large reply does not keep its memory in every slot.
  if (bytes.capacity() > kKeptCapacity) std::vector<uint8_t>().swap(bytes);
  tooLarge = false;
  return outcome;
}
