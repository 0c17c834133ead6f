// Heads, WebSocket sessions, FAKEWEBSOCKET framing and the cross-site gate on
// a real server over loopback sockets.
#include <unistd.h>

#include <atomic>
#include <string>

#include "web/RequestContext.h"
#include "web/RequestHandler.h"
#include "support/Eventually.h"
#include "web/ResponseHeads.h"
#include "web/ServerSocketQueues.h"
#include "web/WebServerFixture.h"

namespace {

// The reply to every accepted handshake in these cases. Its Sec-WebSocket-Accept value is fixed
// because each handshake here sends WebTestClient::kSampleKey, whatever the method or path.
const std::string kHandshakeReply =
    "HTTP/1.1 101 Web Socket Protocol Handshake\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: "
    "*\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
// A close frame with FIN set and an empty payload. The server sends it when a bad frame ends a
// session, after any replies already due.
const std::string kCloseFrame("\x88\x00", 2);
// The gate's refusal: an HTTP/1.0 403, after which the server closes, so readAll can wait for it.
const std::string kNoAccess =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nNo access to this URL!";

// Counts the routes and answers not-found like the server's own handler.
class CountingHandler final : public RequestHandler {
 public:
  // Counts every request that reaches routing, so the gate cases can show that a refused request
  // never gets this far. It then answers like the default handler.
  void route(RequestContext& request) override {
    ++routed;
    request.server->sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, "NOT FOUND",
                                    "Page not found");
  }
  std::atomic<int> routed{0};
};

class ServerRequestTest : public WebServerFixture {
 protected:
  void SetUp() override { startServer(); }

  // Uses one connection per call. readAll returns once the server closes, so only replies that end
  // the connection fit here.
  std::string exchange(const std::string& bytes) {
    WebTestClient client(port);
    client.send(bytes);
    return client.readAll();
  }
};

TEST_F(ServerRequestTest, PlainHeadsGetTheNotFoundReply) {
  // A lower-case method, a tab as separator, mixed-case POST, runs of blanks, a head ended by two
  // carriage returns, an instance-prefixed path and a path with no leading slash all get the same
  // reply.
  const char* const kHeads[] = {
      "GET /favicon.ico HTTP/1.0\r\n\r\n",
      "get\t/favicon.ico HTTP/1.0\r\n\r\n",
      "Post /favicon.ico HTTP/1.0\r\n\r\n",
      "GET    \t /favicon.ico HTTP/1.0\r\n\r\n",
      "GET /favicon.ico HTTP/1.0\r\r",
      "GET /instance2/favicon.ico HTTP/1.0\r\n\r\n",
      "GET image/ HTTP/1.0\r\n\r\n",
  };
  for (const char* head : kHeads) {
    SCOPED_TRACE(head);
    EXPECT_EQ(exchange(head), kPlainNotFound);
  }
}

TEST_F(ServerRequestTest, EndOfHeadSplitOverTwoSends) {
  WebTestClient client(port);
  client.send("GET /favicon.ico HTTP/1.0\r\n\r");
  // The worker has read the first part before the last byte is sent.
  ASSERT_TRUE(eventually([&] { return serverReadAll(client.descriptor()); }));
  // Only this byte completes the blank line, so the reply shows that the end of the head is found
  // across two reads.
  client.send("\n");
  EXPECT_EQ(client.readAll(), kPlainNotFound);
}

TEST_F(ServerRequestTest, TwoLineFeedsDoNotEndTheHead) {
  WebTestClient client(port);
  client.send("GET /favicon.ico HTTP/1.0\n\n");
  // A second passes with no reply: line feeds alone leave the head open.
  EXPECT_EQ(client.readFor(1000), "");
  client.shutdownWrite();
  EXPECT_EQ(client.readAll(), kPlainNotFound);
}

TEST_F(ServerRequestTest, OtherMethodsAndShortHeadsAreClosedWithoutReply) {
  // Methods other than GET and POST in any case, a method run into its path, and heads too short
  // to hold a method.
  const char* const kHeads[] = {"HEAD / HTTP/1.0\r\n\r\n", "GETX / HTTP/1.0\r\n\r\n", "GET/ HTTP/1.0\r\n\r\n",
                                "GET", "GE", ""};
  for (const char* head : kHeads) {
    SCOPED_TRACE(head);
    WebTestClient client(port);
    client.send(head);
    // So each head ends by end of stream rather than by waiting.
    client.shutdownWrite();
    std::string seen;
    EXPECT_TRUE(client.waitClosed(WebTestClient::kHangGuardMs, &seen));
    EXPECT_EQ(seen, "");
  }
}

TEST_F(ServerRequestTest, OversizedHeadIsServedCut) {
  WebTestClient client(port);
  // 17 is the length of "GET /favicon.ico ", so the head is 40,000 bytes with no line end. The cut
  // part the server reads still names the path.
  client.send("GET /favicon.ico " + std::string(40000 - 17, 'x'));
  EXPECT_EQ(client.readAll(), kPlainNotFound);
}

TEST_F(ServerRequestTest, PostBodyDoesNotDestroyTheReply) {
  WebTestClient client(port);
  // A 10,000-byte body after the head must not add a second reply or spoil the first.
  client.send("POST /favicon.ico HTTP/1.0\r\nContent-Length: 10000\r\n\r\n" + std::string(10000, 'b'));
  EXPECT_EQ(client.readAll(), kPlainNotFound);
}

TEST_F(ServerRequestTest, HandshakeAnswersAnyMethodAndPath) {
  for (const char* method : {"GET", "POST"}) {
    WebTestClient client(port);
    // GET and POST on an arbitrary path get the same reply: the upgrade decides, not the route.
    EXPECT_EQ(client.handshake("/anything/at/all", "", WebTestClient::kSampleKey, method), kHandshakeReply);
  }
}

TEST_F(ServerRequestTest, WebSocketMessagesAndControlFrames) {
  WebTestClient client(port);
  ASSERT_EQ(client.handshake(), kHandshakeReply);
  // Sends raw bytes and expects one binary frame back, holding the not-found text after two
  // leading bytes.
  auto expectNotFound = [&](const std::string& sent) {
    SCOPED_TRACE(hexBytes(sent));
    client.send(sent);
    auto frame = client.readFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->first, 0x82);
    EXPECT_EQ(frame->payload, std::string("\x01\x94", 2) + "Page not found");
  };
  expectNotFound(WebTestClient::frame(0x81, "/favicon.ico"));
  expectNotFound(WebTestClient::frame(0x82, "x"));
  expectNotFound(WebTestClient::frame(0x81, ""));
  expectNotFound(WebTestClient::frame(0x81, std::string("/favicon.ico\0zz", 15)));
  // 13 + 287 = 300 payload bytes, more than the 125 a one-byte length code carries, so the frame
  // needs the 16-bit length form.
  expectNotFound(WebTestClient::frame(0x81, std::string("/favicon.ico\0", 13) + std::string(287, 'p')));
  // The 64-bit length form for a short payload.
  std::string longForm("\x81\xFF\0\0\0\0\0\0\0\x14\0\0\0\0", 14);
  // The second byte 0xFF holds the mask bit and length code 127. The eight length bytes give 0x14
  // = 20, which matches the 13 + 7 payload bytes appended after the four mask bytes.
  longForm += std::string("/favicon.ico\0", 13) + std::string(7, 'q');
  expectNotFound(longForm);

  // A ping is answered by a pong (0x8A) carrying the same payload.
  client.sendFrame(0x89, "abc");
  auto pong = client.readFrame();
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(pong->first, 0x8A);
  EXPECT_EQ(pong->payload, "abc");
  client.sendFrame(0x8A, "zz");  // a pong gets nothing
  EXPECT_EQ(client.readFor(300), "");

  // Two frames in one send, then one frame a byte at a time.
  client.send(WebTestClient::frame(0x81, "/favicon.ico") + WebTestClient::frame(0x81, "x"));
  for (int i = 0; i < 2; ++i) {
    auto frame = client.readFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->first, 0x82);
  }
  for (char c : WebTestClient::frame(0x81, "/favicon.ico")) {
    client.send(std::string(1, c));
    // Each byte is read on its own before the next is sent.
    ASSERT_TRUE(eventually([&] { return serverReadAll(client.descriptor()); }));
  }
  auto slow = client.readFrame();
  ASSERT_TRUE(slow.has_value());
  // The two leading bytes plus the 14 of "Page not found" make 16.
  EXPECT_EQ(slow->payload.size(), 16u);
  EXPECT_EQ(client.readFor(200), "");

  // A close with status bytes is echoed back, and then the server closes the connection.
  client.sendFrame(0x88, "\x03\xE8");
  EXPECT_EQ(client.readAll(), "\x88\x02\x03\xE8");
  EXPECT_TRUE(client.closedByPeer());
}

TEST_F(ServerRequestTest, FramesThatEndTheSession) {
  struct Case {
    const char* name;
    std::string sent;
    std::string before;  // replies expected ahead of the close frame
  };
  std::string huge16("\x81\xFE\x9C\x40", 4);  // 40,000 bytes announced, nothing more sent
  // Length code 127 with the top bit of the 64-bit length set, so 2^63 bytes are announced.
  std::string huge64("\x81\xFF\x80\0\0\0\0\0\0\0", 10);
  // Length code 126 on a ping, with a 126-byte length: a control frame beyond the one-byte length
  // form.
  std::string longPing("\x89\xFE\x00\x7E", 4);
  // A reserved opcode, an unmasked client frame and both oversized announcements get nothing but
  // the close frame. The unfinished text frame is still routed and answered; the continuation
  // after it ends the session.
  const Case kCases[] = {
      {"opcode 3", WebTestClient::frame(0x83, "x"), ""},
      {"unmasked text", WebTestClient::frame(0x81, "/favicon.ico", false), ""},
      {"16-bit length 40000", huge16, ""},
      {"64-bit length 2^63", huge64, ""},
      {"ping with length code 126", longPing, ""},
      {"continuation after an open message",
       WebTestClient::frame(0x01, "/favicon.ico") + WebTestClient::frame(0x80, "more"), kFramedNotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WebTestClient client(port);
    ASSERT_EQ(client.handshake(), kHandshakeReply);
    client.send(c.sent);
    std::string seen;
    EXPECT_TRUE(client.waitClosed(WebTestClient::kHangGuardMs, &seen));
    // Compared as hex so a stray byte shows plainly in a failure.
    EXPECT_EQ(hexBytes(seen), hexBytes(c.before + kCloseFrame));
  }
}

TEST_F(ServerRequestTest, FakeWebSocketFraming) {
  {
    WebTestClient client(port);
    client.send("GET FAKEWEBSOCKET HTTP/1.0\r\n\r\n");
    // The FAKEWEBSOCKET head alone gets no reply, and the connection waits for frames.
    EXPECT_EQ(client.readFor(500), "");
    client.send(WebTestClient::fakeFrame(std::string("/image/\0", 8), true));
    // Each fake frame is answered with a plain HTTP not-found, and the connection stays open for
    // the next one.
    EXPECT_EQ(client.readExactly(kPlainNotFound.size()), kPlainNotFound);
    // The same request built by hand from raw bytes gets the same reply on the same connection.
    client.send(std::string("\x01\x08\0\0\0\0", 6) + std::string("/image/\0", 8));
    EXPECT_EQ(client.readExactly(kPlainNotFound.size()), kPlainNotFound);
    EXPECT_FALSE(client.closedByPeer());
  }
  {
    // A frame that arrives with the head (the worker read late) is served too.
    WebTestClient client(port);
    client.send("GET FAKEWEBSOCKET HTTP/1.0\r\n\r\n" + WebTestClient::fakeFrame(std::string("/image/\0", 8), true) +
                WebTestClient::fakeFrame(std::string("/image/\0", 8), true));
    // Both frames sent along with the head are answered, in order.
    EXPECT_EQ(client.readExactly(2 * kPlainNotFound.size()), kPlainNotFound + kPlainNotFound);
    EXPECT_FALSE(client.closedByPeer());
  }
  // "/FAKEWEBSOCKET" is a plain request: the route table hands it to the web files.
  EXPECT_EQ(exchange("GET /FAKEWEBSOCKET HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK\r\nContent-Type: \r\n", 0), 0u);
  {
    WebTestClient client(port);
    // A path that only starts with FAKEWEBSOCKET, sent as a real handshake, opens a WebSocket
    // session, so its replies come as binary frames (0x82).
    ASSERT_EQ(client.handshake("FAKEWEBSOCKETxyz"), kHandshakeReply);
    client.send(WebTestClient::fakeFrame("/image/", true));
    auto frame = client.readFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->first, 0x82);
  }
}

class CrossSiteGateTest : public WebServerFixture {
 protected:
  void SetUp() override {
    server->setRequestHandler(&handler);
    startServer();
  }
  CountingHandler handler;
};

TEST_F(CrossSiteGateTest, HandshakesAreJudgedByOriginAndFetchSite) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct Case {
    std::string headers;
    bool refused;
  };
  const Case kCases[] = {
      {"Origin: http://evil.example\r\n", true},
      {"Origin: null\r\n", true},
      {"Sec-Fetch-Site: cross-site\r\n", true},
      {"Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n", false},
      {"", false},
      {"Sec-Fetch-Site: same-origin\r\n", false},
      {"Sec-Fetch-Site: none\r\n", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.headers);
    WebTestClient client(port);
    // handshake() sends "Host: 127.0.0.1"; the port-bearing Host comes from here.
    client.send("GET /websocket HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nSec-WebSocket-Key: " +
                WebTestClient::kSampleKey + "\r\n" + c.headers + "\r\n");
    // A refusal is the 403 followed by a close. An admitted handshake keeps the connection open,
    // so only its reply is read.
    if (c.refused) {
      EXPECT_EQ(client.readAll(), kNoAccess);
      EXPECT_TRUE(client.closedByPeer());
    } else {
      EXPECT_EQ(client.readExactly(kHandshakeReply.size()), kHandshakeReply);
    }
  }
  EXPECT_EQ(handler.routed.load(), 0);
}

TEST_F(CrossSiteGateTest, GatedPathsAreRefusedAndOthersServed) {
  const std::string foreign = "Origin: http://evil.example\r\n";
  // Gated paths, including one under an instance prefix and one with a query string.
  for (const char* path : {"/update-1/", "/instance2/json-1/", "/objects.js?5"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(webGet(port, path, foreign), kNoAccess);
  }
  {
    WebTestClient client(port);
    client.send("GET FAKEWEBSOCKET HTTP/1.0\r\nSec-Fetch-Site: cross-site\r\n\r\n");
    EXPECT_EQ(client.readAll(), kNoAccess);
  }
  // No refusal reached the handler, while the ungated path below is routed despite the foreign
  // Origin.
  EXPECT_EQ(handler.routed.load(), 0);
  EXPECT_EQ(webGet(port, "/favicon.ico", foreign), kPlainNotFound);
  EXPECT_EQ(handler.routed.load(), 1);
}


// Every gated opening against every fetch-site value and kind of Host name:
// only same-origin, none or no header pass, and only names of this machine.
TEST_F(CrossSiteGateTest, PathsByFetchSiteAndHostKind) {
  char ownName[256] = {};
  ASSERT_EQ(gethostname(ownName, sizeof ownName - 1), 0);
  const std::string portText = std::to_string(port);
  struct HostKind {
    std::string host;
    bool ours;
  };
  // Loopback with the port, a bare numeric address, localhost in mixed case and this machine's own
  // name count as ours; a foreign name does not.
  const HostKind kHosts[] = {{"127.0.0.1:" + portText, true},
                             {"10.20.30.40", true},
                             {"LocalHost:" + portText, true},
                             {std::string(ownName) + ":" + portText, true},
                             {"evil.example:" + portText, false}};
  struct Site {
    std::string header;
    bool admitted;
  };
  const Site kSites[] = {{"Sec-Fetch-Site: same-origin\r\n", true},
                         {"Sec-Fetch-Site: none\r\n", true},
                         {"", true},
                         {"Sec-Fetch-Site: same-site\r\n", false},
                         {"Sec-Fetch-Site: cross-site\r\n", false}};
  enum class Opening { Plain, WebSocket, Fake };
  struct Path {
    std::string path;
    Opening opening;
    bool gated;
  };
  const Path kPaths[] = {{"/json-1/", Opening::Plain, true},        {"/update-1/", Opening::Plain, true},
                         {"/objects.js", Opening::Plain, true},     {"/instance1/left/", Opening::Plain, true},
                         {"/left/10188?-1", Opening::Plain, true},  {"/right/10188,800?-1", Opening::Plain, true},
                         {"/bv", Opening::Plain, true},             {"/", Opening::WebSocket, true},
                         {"FAKEWEBSOCKET", Opening::Fake, true},    {"/favicon.ico", Opening::Plain, false},
                         {"/leftover", Opening::Plain, false}};
  for (const Path& p : kPaths) {
    for (const HostKind& h : kHosts) {
      for (const Site& site : kSites) {
        SCOPED_TRACE(p.path + " | " + h.host + " | " + site.header);
        const bool admitted = h.ours && (site.admitted || !p.gated);
        WebTestClient client(port);
        std::string head = "GET " + p.path + " HTTP/1.1\r\nHost: " + h.host + "\r\n" + site.header;
        // Only the WebSocket opening asks for an upgrade; FAKEWEBSOCKET opens through its path
        // alone.
        if (p.opening == Opening::WebSocket) {
          head += "Upgrade: websocket\r\nSec-WebSocket-Key: " + std::string(WebTestClient::kSampleKey) + "\r\n";
        }
        client.send(head + "\r\n");
        if (!admitted) {
          EXPECT_EQ(client.readAll(), kNoAccess);
        } else if (p.opening == Opening::Plain) {
          EXPECT_EQ(client.readAll(), kPlainNotFound);
        } else if (p.opening == Opening::WebSocket) {
          EXPECT_EQ(client.readExactly(kHandshakeReply.size()), kHandshakeReply);
        } else {
          EXPECT_EQ(client.readFor(200), "");  // open, waiting for its first frame
        }
      }
    }
  }
}

}  // namespace
