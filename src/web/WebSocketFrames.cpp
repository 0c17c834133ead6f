#include "web/WebSocketFrames.h"

#include "platform/Clock.h"
#include "web/ResponseHeads.h"

namespace WebSocketFrames {

namespace {

constexpr int kOpText = 1;
constexpr int kOpBinary = 2;
constexpr int kOpClose = 8;
constexpr int kOpPing = 9;
constexpr int kOpPong = 10;
constexpr int kLongestControlPayload = 125;

// Receives exactly count bytes at buffer[offset], a NUL behind what arrived.
// The frame's deadline starts with its first byte; before it, the idle deadline holds.
class FrameReceiver {
 public:
  FrameReceiver(ByteChannel& channel, uint8_t* buffer, int frameTimeoutMs, const std::atomic<bool>* stop,
                int idleTimeoutMs) noexcept
      : channel(channel), buffer(buffer), frameTimeoutMs(frameTimeoutMs), stop(stop) {
    if (idleTimeoutMs >= 0) deadline = Platform::monotonicMilliseconds() + idleTimeoutMs;
  }

  bool receive(int offset, int count) noexcept {
    int received = 0;
    while (received < count) {
      if (stopping()) return false;
      const long n = channel.receive(buffer + offset + received, static_cast<size_t>(count - received), deadline);
      if (n <= 0) return false;
      received += static_cast<int>(n);
      buffer[offset + received] = 0;
      if (!started) {
        started = true;
        deadline = Platform::monotonicMilliseconds() + frameTimeoutMs;
      }
    }
    return true;
  }

  bool stopping() const noexcept { return stop != nullptr && stop->load(std::memory_order_acquire); }

 private:
  ByteChannel& channel;
  uint8_t* buffer;
  int frameTimeoutMs;
  const std::atomic<bool>* stop;
  int64_t deadline = ByteChannel::kNoDeadline;
  bool started = false;
};

FrameOutcome closePath(ByteChannel& channel, uint8_t* buffer) noexcept {
  buffer[0] = ResponseHeads::kCloseFrame[0];
  buffer[1] = ResponseHeads::kCloseFrame[1];
  channel.send(buffer, 2);
  FrameOutcome outcome;
  outcome.closeAfterMessage = true;
  return outcome;
}

}  // namespace

FrameOutcome read(ByteChannel& channel, uint8_t* buffer, bool fakeFraming, int frameTimeoutMs,
                  const std::atomic<bool>* stop, int idleTimeoutMs) noexcept {
  FrameReceiver receiver(channel, buffer, frameTimeoutMs, stop, idleTimeoutMs);
  if (!receiver.receive(0, 2)) return closePath(channel, buffer);
  const uint8_t first = buffer[0];
  const bool masked = (buffer[1] & 0x80) != 0;
  int opcode = first & 0x0F;
  int lengthCode = buffer[1] & 0x7F;
  if (fakeFraming) {
    opcode = kOpText;
    lengthCode = 8;
  } else {
    // A client must mask every frame; control frames carry at most 125 bytes.
    if (!masked) return closePath(channel, buffer);
    if (opcode >= kOpClose && lengthCode > kLongestControlPayload) return closePath(channel, buffer);
  }
  // The extended length first: a frame that cannot fit is refused before its key arrives.
  const int lengthBytes = lengthCode <= 125 ? 0 : (lengthCode == 126 ? 2 : 8);
  if (lengthBytes > 0 && !receiver.receive(2, lengthBytes)) return closePath(channel, buffer);
  uint64_t payloadLength = static_cast<uint64_t>(lengthCode);
  if (lengthBytes > 0) {
    payloadLength = 0;
    for (int i = 2; i < 2 + lengthBytes; ++i) payloadLength = (payloadLength << 8) | buffer[i];
  }
  const int headerSize = 2 + lengthBytes + 4;
  // The whole frame and a NUL must fit; its payload is never read otherwise.
  if (payloadLength > static_cast<uint64_t>(kBufferBytes - 1 - headerSize)) return closePath(channel, buffer);
  if (!receiver.receive(2 + lengthBytes, 4)) return closePath(channel, buffer);
  const int length = static_cast<int>(payloadLength);
  if (length > 0 && !receiver.receive(headerSize, length)) return closePath(channel, buffer);
  if (receiver.stopping()) return closePath(channel, buffer);
  uint8_t* payload = buffer + headerSize;
  payload[length] = 0;
  if (masked) {
    const uint8_t* key = payload - 4;
    for (int i = 0; i < length; ++i) payload[i] ^= key[i & 3];
  }

  FrameOutcome outcome;
  outcome.path = reinterpret_cast<char*>(payload);
  switch (opcode) {
    case kOpText:
    case kOpBinary:
      outcome.messageReady = true;
      return outcome;
    case kOpClose:
    case kOpPing: {
      // The echo is built over the last two key bytes, in front of the payload.
      uint8_t* echo = payload - 2;
      echo[0] = opcode == kOpClose ? first : static_cast<uint8_t>((first & 0xF0) | kOpPong);
      echo[1] = static_cast<uint8_t>(lengthCode);
      channel.send(echo, static_cast<size_t>(2 + length));
      outcome.closeAfterMessage = opcode == kOpClose;
      return outcome;
    }
    case kOpPong:
      return outcome;
    default:
      return closePath(channel, buffer);
  }
}

}  // namespace WebSocketFrames
