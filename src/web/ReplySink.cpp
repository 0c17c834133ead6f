/*
 * Writes a 200 OK HTTP/1.0 head into any sink in three sends: the status line, the content type,
 * then the chosen cache block.
 */
#include "web/ReplySink.h"

void sendHttpHead(ReplySink& out, const char* contentType, bool cacheable) {
  out.sendText("HTTP/1.0 200 OK\r\nContent-Type: ");
  out.sendText(contentType);
  out.sendText(cacheable ? "\r\nCache-Control: hmax-age=3600\r\n\r\n"
                         : "\r\nCache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n");
}
