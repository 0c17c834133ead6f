/*
 * Sends reply bytes to a client socket, or into the ReplyOutbox that captures it, and frames
 * collected text and caller-owned binary data as WebSocket frames. writeReply gathers text behind
 * the reserved header bytes and, near the threshold, sends what it holds as a frame without FIN.
 * flushReply ends the text with a frame whose FIN bit is its final argument. The continuation byte
 * links the frames: after any frame without FIN, the next text or binary frame is a continuation
 * frame, until one with FIN closes the message.
 */
#include "web/WebSocketWriter.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "web/ReplyOutbox.h"
#include "web/ResponseHeads.h"

namespace {
constexpr uint8_t kText = 0x1;
constexpr uint8_t kBinary = 0x2;
constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kFin = 0x80;
}  // namespace

long sendBytes(int socket, const void* bytes, size_t count) noexcept {
  if (ReplyOutbox* outbox = ReplyOutbox::capturing(socket)) {
    // A captured socket never shuts down: a failed append only reports -1.
    return outbox->append(bytes, count) ? static_cast<long>(count) : -1;
  }
  const long sent = static_cast<long>(::send(socket, bytes, count, MSG_NOSIGNAL));
  // A send that failed or timed out part-way ends the connection: no later
  // bytes may follow a reply the client got only in part.
  if (sent != static_cast<long>(count)) ::shutdown(socket, SHUT_RDWR);
  return sent;
}

long sendText(int socket, const char* text) noexcept { return sendBytes(socket, text, std::strlen(text)); }

long sendHttpHeader(int socket, const char* contentType, bool cacheable) noexcept {
  char head[320];
  const int n = std::snprintf(head, sizeof head, ResponseHeads::kOkFormat, contentType,
                              cacheable ? ResponseHeads::kCacheable : ResponseHeads::kNoCache);
  if (n < 0) return -1;
  // snprintf returns the length it would have written, so a head cut at 320 bytes sends its first
  // 319 bytes, without the NUL.
  return sendBytes(socket, head, n < static_cast<int>(sizeof head) ? static_cast<size_t>(n) : sizeof head - 1);
}

uint8_t* WebSocketWriter::buildHeader(uint8_t* payloadStart, uint64_t payloadLength, uint8_t firstByte) noexcept {
  uint8_t* p = payloadStart;
  // Server frames carry no mask bit or key, so the header is 2, 4 or 10 bytes, always within the
  // 18 reserved ones. Example: 300 bytes gives firstByte, 126, 0x01, 0x2C.
  if (payloadLength < 126) {
    *--p = static_cast<uint8_t>(payloadLength);
  } else if (payloadLength <= 0xFFFF) {
    *--p = static_cast<uint8_t>(payloadLength);
    *--p = static_cast<uint8_t>(payloadLength >> 8);
    *--p = 126;
  } else {
    // Writing backwards from the lowest byte leaves the 64-bit length big-endian in front of the
    // marker 127.
    for (int i = 0; i < 8; ++i) *--p = static_cast<uint8_t>(payloadLength >> (8 * i));
    *--p = 127;
  }
  *--p = firstByte;
  return p;
}

void WebSocketWriter::writeReply(bool isWebSocket, int socket, const char* text, size_t length) noexcept {
  if (length > kLongestText) length = kLongestText;  // callers keep every piece far below
  // An empty writer still flushes when the new text alone reaches the threshold; its frame then
  // has length 0. After a flush, fill + length is at most kBufferBytes, so the copy fits.
  if (static_cast<size_t>(fill) + length >= static_cast<size_t>(kSendThreshold)) {
    uint8_t* payload = buffer + kHeaderBytes;
    const size_t payloadLength = static_cast<size_t>(fill - kHeaderBytes);
    if (isWebSocket) {
      // No FIN here: the message stays open, and continuation makes every later frame of it a
      // continuation frame.
      uint8_t* frame = buildHeader(payload, payloadLength, continuation != 0 ? kContinuation : kText);
      continuation = 1;
      sendBytes(socket, frame, static_cast<size_t>(payload - frame) + payloadLength);
    } else {
      sendBytes(socket, payload, payloadLength);
    }
    fill = kHeaderBytes;
  }
  std::memcpy(buffer + fill, text, length);
  fill += static_cast<int32_t>(length);
}

void WebSocketWriter::writeReply(bool isWebSocket, int socket, const char* text) noexcept {
  writeReply(isWebSocket, socket, text, std::strlen(text));
}

void WebSocketWriter::flushReply(bool isWebSocket, int socket, bool final) noexcept {
  uint8_t* payload = buffer + kHeaderBytes;
  const size_t payloadLength = static_cast<size_t>(fill - kHeaderBytes);
  if (isWebSocket) {
    // Examples: an open message with final gives 0x80; a new message without final gives 0x01.
    const uint8_t first = static_cast<uint8_t>((continuation != 0 ? kContinuation : kText) | (final ? kFin : 0));
    uint8_t* frame = buildHeader(payload, payloadLength, first);
    continuation = final ? 0 : 1;
    sendBytes(socket, frame, static_cast<size_t>(payload - frame) + payloadLength);
  } else if (payloadLength != 0) {
    sendBytes(socket, payload, payloadLength);
  }
  fill = kHeaderBytes;
}

void WebSocketWriter::sendBinaryFrame(bool isWebSocket, int socket, uint8_t* data, size_t length, bool final,
                                      uint16_t prefixWord) noexcept {
  if (!isWebSocket) {
    sendBytes(socket, data, length);
    return;
  }
  uint8_t* payload = data;
  uint64_t payloadLength = length;
  const bool first = continuation == 0;
  // Only the first frame of a message gets the prefix, written big-endian into the two bytes just
  // in front of data.
  if (first) {
    *--payload = static_cast<uint8_t>(prefixWord);
    *--payload = static_cast<uint8_t>(prefixWord >> 8);
    payloadLength += 2;
  }
  // A binary frame sent while a text message is open goes out as a continuation frame, without the
  // prefix word.
  const uint8_t firstByte = static_cast<uint8_t>((first ? kBinary : kContinuation) | (final ? kFin : 0));
  uint8_t* frame = buildHeader(payload, payloadLength, firstByte);
  continuation = final ? 0 : 1;
  sendBytes(socket, frame, static_cast<size_t>(payload - frame) + payloadLength);
}
