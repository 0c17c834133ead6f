#pragma once

#include <cstddef>
#include <cstdint>

// The reply writer of one worker slot. Text replies are collected in buffer
// behind kHeaderBytes reserved bytes, in which the WebSocket frame header is
// built backwards so that header and payload leave in one send. On a plain
// connection the same bytes leave unframed. Used only by the slot's worker
// thread; nothing is allocated per reply.
struct WebSocketWriter {
  static constexpr size_t kBufferBytes = 526336;
  static constexpr int32_t kHeaderBytes = 18;       // reserved in front of the payload
  static constexpr int32_t kSendThreshold = 0x80000;  // a text that would reach this flushes first
  // Longest single text writeReply accepts.
  static constexpr size_t kLongestText = kBufferBytes - kHeaderBytes;

  alignas(64) uint8_t buffer[kBufferBytes];  // not cleared: written before it is read
  int32_t fill = kHeaderBytes;  // next free byte; kHeaderBytes when empty
  // 1 while a WebSocket message is open (a frame without FIN went out), so the
  // next frame is a continuation frame. Shared by text and binary frames.
  uint8_t continuation = 0;

  // Empties the writer for a new connection.
  void reset() noexcept {
    fill = kHeaderBytes;
    continuation = 0;
  }

  // Appends text (length bytes, at most kLongestText), sending the buffered
  // payload first when buffer would reach kSendThreshold: on a WebSocket as a
  // text or continuation frame without FIN, on a plain connection raw.
  void writeReply(bool isWebSocket, int socket, const char* text, size_t length) noexcept;
  void writeReply(bool isWebSocket, int socket, const char* text) noexcept;
  // Sends what the writer holds and empties it. On a WebSocket the frame's
  // FIN bit is final; an empty writer still sends a frame of length 0 there.
  void flushReply(bool isWebSocket, int socket, bool final) noexcept;
  // Sends data (length bytes) as one binary frame; on a plain connection the
  // bytes alone. The first frame of a message carries prefixWord (big-endian)
  // in front of data. The caller keeps at least 12 writable bytes in front of
  // data for the header and the prefix word.
  void sendBinaryFrame(bool isWebSocket, int socket, uint8_t* data, size_t length, bool final,
                       uint16_t prefixWord) noexcept;

  // Writes the frame header for a payload of payloadLength bytes that begins
  // at payloadStart, backwards in front of it; returns the header's first byte.
  static uint8_t* buildHeader(uint8_t* payloadStart, uint64_t payloadLength, uint8_t firstByte) noexcept;
};

// The plain senders: one send each with MSG_NOSIGNAL (a peer that has gone
// must not raise SIGPIPE); results are the send's, which callers may ignore.
// A send that fails or sends only part (the send time-out) shuts the socket
// down, so that every later send fails at once. While the worker's
// ReplyOutbox captures the socket, the bytes go there instead.
long sendText(int socket, const char* text) noexcept;
long sendBytes(int socket, const void* bytes, size_t count) noexcept;
// "HTTP/1.0 200 OK" with contentType and the cacheable or no-cache block, one send.
long sendHttpHeader(int socket, const char* contentType, bool cacheable) noexcept;
