#include "support/WebTestClient.h"

#include "platform/DeadlineScale.h"

#include <cctype>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The steady clock keeps deadlines from jumping when the wall clock is changed.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A fixed masking key makes masked output predictable: payload byte i is XORed with kMask[i & 3],
// and the same four bytes follow the length.
constexpr uint8_t kMask[4] = {0x37, 0xFA, 0x21, 0x3D};

}  // namespace

WebTestClient::WebTestClient(int port, const char* sourceAddress) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  if (sourceAddress != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, sourceAddress, &local.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(s);
      return;
    }
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(s);
    return;
  }
  // TCP_NODELAY sends small frames at once instead of holding them back to coalesce.
  const int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  socket = s;
}

WebTestClient::~WebTestClient() { close(); }

void WebTestClient::close() {
  if (socket >= 0) ::close(socket);
  socket = -1;
}

bool WebTestClient::send(std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a peer-closed socket into an EPIPE error instead of a SIGPIPE
    // that would end the test process; the loop finishes partial sends.
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void WebTestClient::shutdownWrite() { ::shutdown(socket, SHUT_WR); }

void WebTestClient::reset() {
  if (socket < 0) return;
  // Linger on with time 0 makes close send a reset instead of a normal close.
  linger option{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  close();
}

std::string WebTestClient::readExactly(size_t count, int timeoutMs) {
  std::string out;
  const int64_t deadline = nowMs() + timeoutMs;
  char buffer[65536];
  while (out.size() < count && socket >= 0) {
    const int64_t remaining = deadline - nowMs();
    if (remaining <= 0) break;
    pollfd fd{socket, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(remaining));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // Asking for at most the bytes still missing leaves the next frame's bytes in the socket,
    // which readFrame relies on.
    const size_t want = std::min(count - out.size(), sizeof buffer);
    const ssize_t n = ::recv(socket, buffer, want, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero is an orderly close and a negative result an error such as a reset; both mark the
    // peer's end.
    if (n <= 0) {
      sawEnd = true;
      break;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::string WebTestClient::readAll(int timeoutMs) {
  std::string out;
  waitClosed(timeoutMs, &out);
  return out;
}

std::string WebTestClient::readFor(int timeoutMs) {
  std::string out;
  const int64_t deadline = nowMs() + timeoutMs;
  char buffer[65536];
  // Once the end has been seen, this returns empty at once without polling.
  while (socket >= 0 && !sawEnd) {
    const int64_t remaining = deadline - nowMs();
    if (remaining <= 0) break;
    pollfd fd{socket, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(remaining));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sawEnd = true;
      break;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

bool WebTestClient::waitClosed(int timeoutMs, std::string* seen) {
  // The result is sawEnd, which an earlier read may already have set.
  std::string data = readFor(timeoutMs);
  if (seen != nullptr) seen->append(data);
  return sawEnd;
}

std::string WebTestClient::handshake(const std::string& path, const std::string& extraHeaders,
                                     const std::string& key, const std::string& method, int timeoutMs) {
  send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
       "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n" + extraHeaders + "\r\n");
  std::string head;
  const int64_t deadline = nowMs() + timeoutMs;
  // Reading one byte at a time stops exactly at the blank line, so frame bytes sent right after
  // the head stay for readFrame.
  while (head.find("\r\n\r\n") == std::string::npos && nowMs() < deadline && !sawEnd) {
    // At least 1 ms, so the last pass still polls instead of returning empty.
    head += readExactly(1, static_cast<int>(std::max<int64_t>(1, deadline - nowMs())));
  }
  return head;
}

std::string WebTestClient::frame(uint8_t firstByte, std::string_view payload, bool masked) {
  std::string out;
  out.push_back(static_cast<char>(firstByte));
  const uint8_t maskBit = masked ? 0x80 : 0x00;
  const size_t n = payload.size();
  // Length encoding: below 126 in seven bits; up to 0xFFFF as 126 plus two big-endian bytes;
  // larger as 127 plus eight. For example, 300 bytes masked gives 0xFE 0x01 0x2C.
  if (n < 126) {
    out.push_back(static_cast<char>(maskBit | n));
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(maskBit | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
  } else {
    out.push_back(static_cast<char>(maskBit | 127));
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(uint64_t{n} >> (8 * i)));
  }
  if (masked) {
    for (uint8_t k : kMask) out.push_back(static_cast<char>(k));
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(payload[i] ^ kMask[i & 3]));
  } else {
    out.append(payload);
  }
  return out;
}

bool WebTestClient::sendFrame(uint8_t firstByte, std::string_view payload, bool masked) {
  return send(frame(firstByte, payload, masked));
}

std::optional<WebTestClient::Frame> WebTestClient::readFrame(int timeoutMs) {
  const int64_t deadline = nowMs() + timeoutMs;
  // Each step gets what remains of the one deadline, never less than 1 ms.
  auto remaining = [&] { return static_cast<int>(std::max<int64_t>(1, deadline - nowMs())); };
  const std::string head = readExactly(2, remaining());
  if (head.size() < 2) return std::nullopt;
  Frame frame;
  frame.first = static_cast<uint8_t>(head[0]);
  // The mask bit is dropped and no key is read, since server frames are expected unmasked.
  uint64_t length = static_cast<uint8_t>(head[1]) & 0x7F;
  if (length == 126 || length == 127) {
    const std::string extended = readExactly(length == 126 ? 2 : 8, remaining());
    if (extended.size() != (length == 126 ? 2u : 8u)) return std::nullopt;
    length = 0;
    // Big-endian: each byte shifts the earlier ones up by eight bits.
    for (char c : extended) length = (length << 8) | static_cast<uint8_t>(c);
  }
  frame.payload = readExactly(static_cast<size_t>(length), remaining());
  if (frame.payload.size() != length) return std::nullopt;
  return frame;
}

std::optional<WebTestClient::Frame> WebTestClient::readMessage(int timeoutMs) {
  const int64_t deadline = nowMs() + timeoutMs;
  auto remaining = [&] { return static_cast<int>(std::max<int64_t>(1, deadline - nowMs())); };
  std::optional<Frame> message = readFrame(remaining());
  if (!message) return std::nullopt;
  // Reads frames until one has FIN (0x80); each must be a continuation (opcode 0), or the message
  // fails.
  for (uint8_t last = message->first; (last & 0x80) == 0;) {
    const std::optional<Frame> next = readFrame(remaining());
    if (!next || (next->first & 0x0F) != 0) return std::nullopt;
    message->payload += next->payload;
    last = next->first;
  }
  return message;
}

std::string WebTestClient::fakeFrame(std::string_view path8, bool masked) {
  // The payload is the first eight bytes, padded with NUL to exactly eight.
  std::string payload(path8.substr(0, 8));
  payload.resize(8, '\0');
  std::string out;
  out.push_back(static_cast<char>(0x81));
  // 0x08 is the length 8, and 0x88 adds the mask bit; the four key bytes are written either way,
  // as zeros when unmasked.
  out.push_back(static_cast<char>(masked ? 0x88 : 0x08));
  for (uint8_t k : kMask) out.push_back(static_cast<char>(masked ? k : 0));
  for (size_t i = 0; i < 8; ++i) out.push_back(static_cast<char>(masked ? payload[i] ^ kMask[i & 3] : payload[i]));
  return out;
}

std::string webGet(int port, const std::string& path, const std::string& extraHeaders, const char* sourceAddress) {
  WebTestClient client(port, sourceAddress);
  if (!client.connected()) return "<no connection>";
  // HTTP/1.0 lets the server close after its reply, which is what readAll waits for.
  client.send("GET " + path + " HTTP/1.0\r\n" + extraHeaders + "\r\n");
  return client.readAll();
}

std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // Testing the byte as unsigned keeps isalnum away from negative char values; a space becomes
    // "%20", UTF-8 C3 A9 becomes "%C3%A9".
    if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

int freeTcpPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 asks the kernel for a free port; the socket is closed before returning, so the port is
  // only free at that moment, and 0 is returned when bind fails.
  address.sin_port = 0;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ::close(s);
  return port;
}

bool waitForPort(int port, int timeoutMs) {
  // Scaled by Platform::kDeadlineScale, so slower machines get a longer wait.
  const int64_t deadline = nowMs() + static_cast<int64_t>(timeoutMs) * Platform::kDeadlineScale;
  while (nowMs() < deadline) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    ::close(s);
    if (ok) return true;
    // Each try uses a fresh socket, closed at once; 20 ms between tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string hexBytes(std::string_view bytes) {
  std::string out;
  char text[4];
  for (unsigned char c : bytes) {
    // Every byte but the first gets a leading space; text holds a space, two digits and the NUL.
    std::snprintf(text, sizeof text, out.empty() ? "%02X" : " %02X", c);
    out += text;
  }
  return out;
}
