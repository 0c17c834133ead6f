// The frame reader over one message connection: frames are read until the
// session ends, in receives whose sizes the input chooses; the messages it
// delivers and every byte it answers are checked against a plain reading of
// the whole stream. Option bit 0 selects the FAKEWEBSOCKET framing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzChannel.h"
#include "web/WebSocketFrames.h"

namespace {

constexpr char kClose[] = "\x88\x00";

struct Expected {
  std::vector<std::string> messages;  // each up to its first NUL, as the route sees it
  std::string answers;                // pong and close echoes, close frames
};

// Frame by frame over the whole stream: a frame that does not fit, a control
// frame longer than 125 bytes, an unmasked frame, another opcode or a short
// stream end the session with the close frame; a close frame ends it with its
// echo; a ping is answered with a pong; a pong is dropped.
Expected readWholeStream(const std::string& stream, bool fakeFraming) {
  Expected expected;
  size_t at = 0;
  const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(stream[i]); };
  for (;;) {
    if (stream.size() - at < 2) break;
    const uint8_t first = byteAt(at);
    const bool masked = byteAt(at + 1) & 0x80;
    const int opcode = fakeFraming ? 1 : first & 0x0F;
    const int lengthCode = fakeFraming ? 8 : byteAt(at + 1) & 0x7F;
    if (!fakeFraming && (!masked || (opcode >= 8 && lengthCode > 125))) break;
    const size_t lengthBytes = lengthCode == 126 ? 2 : lengthCode == 127 ? 8 : 0;
    if (stream.size() - at < 2 + lengthBytes) break;
    uint64_t length = lengthBytes == 0 ? static_cast<uint64_t>(lengthCode) : 0;
    for (size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | byteAt(at + 2 + i);
    const size_t header = 2 + lengthBytes + 4;
    if (length > static_cast<uint64_t>(WebSocketFrames::kBufferBytes) - 1 - header) break;
    if (stream.size() - at < header + length) break;
    std::string payload = stream.substr(at + header, length);
    if (masked) {
      for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= stream[at + header - 4 + (i & 3)];
    }
    at += header + length;
    if (opcode == 1 || opcode == 2) {
      expected.messages.push_back(payload.substr(0, payload.find('\0')));
    } else if (opcode == 8) {
      expected.answers += static_cast<char>(first);
      expected.answers += static_cast<char>(lengthCode);
      expected.answers += payload;
      return expected;
    } else if (opcode == 9) {
      expected.answers += static_cast<char>((first & 0xF0) | 10);
      expected.answers += static_cast<char>(lengthCode);
      expected.answers += payload;
    } else if (opcode != 10) {
      break;
    }
  }
  expected.answers.append(kClose, 2);
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzChannel channel(data, size);
  const bool fakeFraming = channel.options & 1;
  // Exactly the slot's receive buffer, so that a step past it is seen.
  const auto buffer = std::make_unique<uint8_t[]>(WebSocketFrames::kBufferBytes);

  std::vector<std::string> messages;
  for (size_t frames = 0;; ++frames) {
    fuzzCheck(frames <= channel.stream.size());  // every frame uses up bytes or ends the session
    const WebSocketFrames::FrameOutcome outcome =
        WebSocketFrames::read(channel, buffer.get(), fakeFraming, 20000, nullptr);
    if (outcome.messageReady) {
      fuzzCheck(outcome.path != nullptr);
      const auto* path = reinterpret_cast<const uint8_t*>(outcome.path);
      fuzzCheck(path > buffer.get() && path < buffer.get() + WebSocketFrames::kBufferBytes);
      messages.emplace_back(outcome.path);
    }
    if (outcome.closeAfterMessage) break;
  }
  const Expected expected = readWholeStream(channel.stream, fakeFraming);
  fuzzCheck(messages == expected.messages);
  fuzzCheck(channel.sent == expected.answers);
  return 0;
}
