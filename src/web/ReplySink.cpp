#include "web/ReplySink.h"

#include <cstdio>

#include "web/ResponseHeads.h"
#include "web/WebSocketWriter.h"

void sendHttpHead(ReplySink& out, const char* contentType, bool cacheable) {
  char head[320];
  const int n = std::snprintf(head, sizeof head, ResponseHeads::kOkFormat, contentType,
                              cacheable ? ResponseHeads::kCacheable : ResponseHeads::kNoCache);
  if (n > 0) out.sendBytes(head, static_cast<std::size_t>(n) < sizeof head ? static_cast<std::size_t>(n) : sizeof head - 1);
}

void SocketSink::sendBytes(const char* data, std::size_t length) {
  if (!failed && ::sendBytes(socket, data, length) < 0) failed = true;
}
