#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A client of the built-in web server for tests: plain HTTP/1.0 requests with
// chosen headers and source address, the WebSocket handshake and frames
// (masked, or built by hand), the FAKEWEBSOCKET framing, and replies read with
// a time-out. IPv4 on 127.0.0.0/8 only.
class WebTestClient {
 public:
  // The default limit of the reads: it only ends a hang. A case that passes never
  // meets it, also where eight jobs share one core; a case that checks how soon
  // something comes, or that nothing comes, passes its own limit.
  static constexpr int kHangGuardMs = 300000;

  // Connects to 127.0.0.1:port, from sourceAddress when given (127.0.0.2 ..
  // 127.0.0.254 stand for other machines). connected() tells the outcome.
  explicit WebTestClient(int port, const char* sourceAddress = nullptr);
  ~WebTestClient();
  WebTestClient(const WebTestClient&) = delete;
  WebTestClient& operator=(const WebTestClient&) = delete;

  bool connected() const { return socket >= 0; }
  int descriptor() const { return socket; }

  bool send(std::string_view bytes);
  void shutdownWrite();
  // Closes with a reset (SO_LINGER {1, 0}).
  void reset();
  void close();

  // Everything until the server closes, or until timeoutMs passes.
  std::string readAll(int timeoutMs = kHangGuardMs);
  // Exactly count bytes, or fewer when the time runs out or the server closes.
  std::string readExactly(size_t count, int timeoutMs = kHangGuardMs);
  // What arrives within timeoutMs (empty when nothing).
  std::string readFor(int timeoutMs);
  // True when the server closed (EOF or reset) within timeoutMs; data read
  // meanwhile is appended to `seen` when given.
  bool waitClosed(int timeoutMs, std::string* seen = nullptr);
  bool closedByPeer() const { return sawEnd; }

  // The WebSocket handshake with a key; returns the reply head read (up to and
  // including the blank line), or what arrived when no such head came within timeoutMs.
  std::string handshake(const std::string& path = "/", const std::string& extraHeaders = "",
                        const std::string& key = kSampleKey, const std::string& method = "GET",
                        int timeoutMs = kHangGuardMs);
  // A client frame: masked with a fixed key unless masked is false.
  static std::string frame(uint8_t firstByte, std::string_view payload, bool masked = true);
  bool sendFrame(uint8_t firstByte, std::string_view payload, bool masked = true);
  struct Frame {
    uint8_t first = 0;
    std::string payload;
  };
  // One server frame (never masked), or nothing within timeoutMs.
  std::optional<Frame> readFrame(int timeoutMs = kHangGuardMs);
  // One whole message: its first frame and every continuation frame up to the
  // one with FIN, payloads joined; first keeps the first frame's byte. Nothing
  // when a frame does not arrive within timeoutMs.
  std::optional<Frame> readMessage(int timeoutMs = kHangGuardMs);
  // A FAKEWEBSOCKET frame: byte 0, byte 1 with the mask bit, 4 key bytes and
  // the 8 payload bytes (padded with NUL, masked when asked).
  static std::string fakeFrame(std::string_view path8, bool masked);

  static constexpr const char* kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";

 private:
  int socket = -1;
  bool sawEnd = false;
};

// A GET of path with extra header lines, read to the close.
std::string webGet(int port, const std::string& path, const std::string& extraHeaders = "",
                   const char* sourceAddress = nullptr);
// text URL-encoded: letters, digits and "-_.~" stay, every other byte as %XX.
std::string urlEncode(std::string_view text);
// A TCP port on which nothing listens at the moment of the call.
int freeTcpPort();
// True once 127.0.0.1:port accepts connections, waiting at most timeoutMs.
bool waitForPort(int port, int timeoutMs);
// Bytes as "82 10 01 94": for messages of failed comparisons.
std::string hexBytes(std::string_view bytes);
