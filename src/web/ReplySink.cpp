#include "web/ReplySink.h"

#include <cstdio>
#include <cstring>

#include "web/ResponseHeads.h"
#include "web/WebSocketWriter.h"

void sendHttpHead(ReplySink& out, const char* contentType, bool cacheable) {
  char head[320];
  const int n = std::snprintf(head, sizeof head, ResponseHeads::kOkFormat, contentType,
                              cacheable ? ResponseHeads::kCacheable : ResponseHeads::kNoCache);
  if (n > 0) out.sendBytes(head, static_cast<std::size_t>(n) < sizeof head ? static_cast<std::size_t>(n) : sizeof head - 1);
}

void SocketSink::sendNow(const char* data, std::size_t length) noexcept {
  if (!failed && length > 0 && ::sendBytes(socket, data, length) < 0) failed = true;
}

void SocketSink::flush() noexcept {
  sendNow(buffer, fill);
  fill = 0;
}

void SocketSink::sendBytes(const char* data, std::size_t length) {
  if (fill + length > kBufferSize) flush();
  if (length >= kBufferSize) {
    sendNow(data, length);  // a large piece (a file's bytes) goes out as it is
    return;
  }
  std::memcpy(buffer + fill, data, length);
  fill += length;
}
