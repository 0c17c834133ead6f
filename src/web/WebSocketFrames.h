#pragma once

#include <atomic>
#include <cstdint>

#include "web/ByteChannel.h"

// Reading one message of a message connection into the slot's receive buffer
// (WebSocket frames, or the fixed 14-byte FAKEWEBSOCKET frames), answering
// ping and close frames itself. Nothing is allocated.
namespace WebSocketFrames {

constexpr int kBufferBytes = 32896;

struct FrameOutcome {
  char* path = nullptr;            // the payload, NUL-terminated, when messageReady
  bool messageReady = false;       // a complete text or binary message
  bool closeAfterMessage = false;  // the connection ends after this cycle
};

// Reads one frame into buffer (kBufferBytes). The first byte is waited for
// at most idleTimeoutMs (negative: without limit); once it arrived the frame
// must be complete within frameTimeoutMs. stop is tested before every
// receive. A frame that does not fit, a control frame longer than 125 bytes,
// an unmasked WebSocket frame, a continuation or reserved opcode, a short
// read, an idle time-out or a stop: the close frame 0x88 0x00 and
// closeAfterMessage.
FrameOutcome read(ByteChannel& channel, uint8_t* buffer, bool fakeFraming, int frameTimeoutMs,
                  const std::atomic<bool>* stop, int idleTimeoutMs = -1) noexcept;

}  // namespace WebSocketFrames
