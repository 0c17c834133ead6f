#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// Where a page writer puts its reply: the client's socket in the server, a
// string in tests and benchmarks. Writers never look at the result of a send:
// a client that has gone simply misses the rest.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void sendBytes(const char* data, std::size_t length) = 0;
  void sendText(const char* text) { sendBytes(text, std::strlen(text)); }
};

// Collects the reply in memory.
class StringSink final : public ReplySink {
 public:
  void sendBytes(const char* data, std::size_t length) override { text.append(data, length); }
  std::string text;
};

inline constexpr const char* kTypeHtmlUtf8 = "text/html; charset=UTF-8";
inline constexpr const char* kTypeHtmlLatin1 = "text/html; charset=ISO-8859-1";

// "HTTP/1.0 200 OK" with the content type and one of the two cache forms; the
// cached form keeps its historical "hmax-age" spelling, which clients rely on
// as it stands.
void sendHttpHead(ReplySink& out, const char* contentType, bool cacheable);
