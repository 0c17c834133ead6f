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
  // True once a send failed: the client has gone. Long writers stop then.
  virtual bool broken() const noexcept { return false; }
};

// Collects the reply in memory.
class StringSink final : public ReplySink {
 public:
  void sendBytes(const char* data, std::size_t length) override { text.append(data, length); }
  std::string text;
};

inline constexpr const char* kTypeHtmlUtf8 = "text/html; charset=UTF-8";
inline constexpr const char* kTypeHtmlLatin1 = "text/html; charset=ISO-8859-1";

// sendHttpHeader's head into a sink: "HTTP/1.0 200 OK" with the content type
// and the cached (one hour) or the no-cache block.
void sendHttpHead(ReplySink& out, const char* contentType, bool cacheable);

// Sends into the client socket of a worker slot, with the server's senders.
// Small pieces are gathered into sends of up to kBufferSize bytes (a page of
// several hundred pieces leaves in a few sends); flush, and the destructor,
// send what is gathered.
class SocketSink final : public ReplySink {
 public:
  static constexpr std::size_t kBufferSize = 16384;

  explicit SocketSink(int socket) noexcept : socket(socket) {}
  ~SocketSink() override { flush(); }
  SocketSink(const SocketSink&) = delete;
  SocketSink& operator=(const SocketSink&) = delete;
  void sendBytes(const char* data, std::size_t length) override;
  bool broken() const noexcept override { return failed; }
  void flush() noexcept;

 private:
  void sendNow(const char* data, std::size_t length) noexcept;

  int socket;
  bool failed = false;
  std::size_t fill = 0;
  char buffer[kBufferSize];
};
