/*
 * Drives a running web server with update requests over WebSocket frames, plain HTTP and the
 * fake-WebSocket framing, and checks the binary replies byte for byte. Replies are read as 16-bit
 * words, low byte first, and split by splitRecords into records that each end in the terminator
 * 9999. WebSocket replies start with a status word that plain HTTP replies lack. Tests that need a
 * session fill a slot through openSession first. Parameter changes are checked both on the model
 * and on server->settingsDirty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/PBool.h"
#include "web/UpdateTestSupport.h"
#include "web/WebServerFixture.h"

namespace {

// Head of every plain-HTTP update reply. A reply equal to this alone carried no records.
const std::string kUpdateHead =
    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n";

// Pairs bytes into words, low byte first, as the server writes them. An odd trailing byte is
// dropped, so 5 bytes give 2 words.
std::vector<uint16_t> wordsOf(std::string_view bytes) {
  std::vector<uint16_t> words;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    words.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return words;
}

class UpdateServerTest : public WebServerFixture {
 protected:
  void SetUp() override { startServer(); }
  // A session of id in slot: its GuiIndex is 2 × slot + 3.
  void openSession(int slot, int32_t id) {
    // The three session arrays are indexed by slot and are set together. The id is the number a
    // request names after "/update", as in "/update7/" for openSession(7, 7).
    server->sessions.sessionId[slot] = id;
    server->sessions.sessionGui[slot] = 2 * slot + 3;
    server->sessions.sessionIdle[slot] = 0;
  }
};

TEST_F(UpdateServerTest, EmptyRequestsInEveryFraming) {
  WebTestClient ws(port);
  ASSERT_NE(ws.handshake("/").find("101"), std::string::npos);
  // 0x81 sends a final text frame. The answer is a final binary frame (0x82) whose payload is only
  // the status word 0.
  ASSERT_TRUE(ws.sendFrame(0x81, "/update-1/"));
  auto reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->first, 0x82);
  EXPECT_EQ(reply->payload, std::string("\0\0", 2));
  ASSERT_TRUE(ws.sendFrame(0x81, "/update-1"));  // no "/" behind the session: no records
  reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->payload, std::string("\0\0", 2));

  // Over plain HTTP, an empty request yields the head alone, with no status word.
  EXPECT_EQ(webGet(port, "/update-1/"), kUpdateHead);

  openSession(1, 5);
  WebTestClient fake(port);
  // After the fake-WebSocket request line, an update for the open session 5 draws no bytes within
  // 300 ms, and the server keeps the connection open.
  ASSERT_TRUE(fake.send("GET FAKEWEBSOCKET HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(fake.send(WebTestClient::fakeFrame("/update5", false)));
  EXPECT_EQ(fake.readFor(300), "");
  EXPECT_FALSE(fake.closedByPeer());
}

TEST_F(UpdateServerTest, WorkedExampleOverAWebSocket) {
  auto* flag = new PBool(&root, model->guiTextBuffer(0), 5000, false, 0, IniKeyRecord(""), NameRecord(""),
                         NameRecord(""), LabelRecord(""));
  model->registerParameter(5000, flag, static_cast<int>(model->parameters().size()));
  openSession(7, 7);
  WebTestClient ws(port);
  ws.handshake("/");
  // The record names parameter 5000, and its sixth field, 1, is the value to set.
  ASSERT_TRUE(ws.sendFrame(0x81, "/update7/5000,0,0,0,0,1/"));
  auto reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  // 82 16 is a final binary frame of 22 bytes: status 0, then the words 11, 6, 5000, 0, 0, 0, 1,
  // 3, 1 and 0x270F = 9999. The size word 6 puts the terminator at 3 + 6 = 9 words from the
  // record's start.
  const std::string expected("\x82\x16\x00\x00\x0B\x00\x06\x00\x88\x13\x00\x00\x00\x00\x00\x00\x01\x00\x03\x00\x01\x00\x0F\x27",
                             24);
  EXPECT_EQ(hexBytes(std::string(1, static_cast<char>(reply->first)) + "\x16" + reply->payload), hexBytes(expected));
  EXPECT_TRUE(flag->getValue());
  EXPECT_EQ(server->settingsDirty.load(), 1);
  // The sender's next poll reports its change once; then nothing is new.
  ws.sendFrame(0x81, "/update7/5000,0,0,0,0/");
  ASSERT_TRUE(ws.readFrame().has_value());
  // A second identical poll finds nothing new, so only the status word comes back.
  ws.sendFrame(0x81, "/update7/5000,0,0,0,0/");
  reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->payload, std::string("\0\0", 2));
}

TEST_F(UpdateServerTest, LongRepliesGoOutInContinuationFrames) {
  std::string records;
  for (int i = 0; i < 9; ++i) records += "10252,0,2048,2047,1/";
  constexpr std::size_t kRecordBytes = 16397 * 2;  // a blank picture of 2048 columns with its terminator
  WebTestClient ws(port);
  ws.handshake("/");
  ASSERT_TRUE(ws.sendFrame(0x81, "/update-1/" + records));
  // The first frame: binary, no FIN, 64-bit length, status word, eight records.
  const std::string head = ws.readExactly(10);
  // 7F announces a 64-bit length: 0x400D2 = 262354 = 2 + 8 × 32794, which is the status word plus
  // eight records. The ninth record goes to a continuation frame.
  EXPECT_EQ(hexBytes(head), "02 7F 00 00 00 00 00 04 00 D2");
  const std::string first = ws.readExactly(2 + 8 * kRecordBytes);
  ASSERT_EQ(first.size(), 2 + 8 * kRecordBytes);
  EXPECT_EQ(first.substr(0, 2), std::string("\0\0", 2));
  auto last = ws.readFrame();
  ASSERT_TRUE(last.has_value());
  // 0x80 is a final continuation frame. It holds the ninth record, with no status word.
  EXPECT_EQ(last->first, 0x80);
  ASSERT_EQ(last->payload.size(), kRecordBytes);
  bool wellFormed = false;
  const auto all = splitRecords(wordsOf(first.substr(2) + last->payload), &wellFormed);
  EXPECT_TRUE(wellFormed);
  ASSERT_EQ(all.size(), 9u);
  for (const auto& r : all) {
    // The size word 16393 places the terminator at 3 + 16393 = 16396, so each record spans 16397
    // words.
    EXPECT_EQ(r[1], 16393);
    EXPECT_EQ(r[10], 0);  // first column
  }
  // Plain HTTP: the same words behind the head, without status word or frames.
  const std::string plain = webGet(port, "/update-1/" + records);
  ASSERT_EQ(plain.size(), kUpdateHead.size() + 9 * kRecordBytes);
  EXPECT_EQ(plain.substr(0, kUpdateHead.size()), kUpdateHead);
  EXPECT_EQ(plain.substr(kUpdateHead.size()), first.substr(2) + last->payload);
}

// 130 waveform records of 2048 columns (32,794 bytes each) make a reply past
// the outbox's limit: nothing of it is sent, the client is told so, the
// connection ends, and the server serves the next request.
TEST_F(UpdateServerTest, OversizedReplyIsAnsweredAndTheConnectionClosed) {
  // 130 × 32794 = 4,263,220 bytes, which is more than the 4,194,304 named in the log line.
  std::string records;
  for (int i = 0; i < 130; ++i) records += "10389,0,4096,4096,1/";
  {
    WebTestClient plain(port);
    plain.send("GET /update-1/" + records + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(plain.readAll(), kPlainTooLarge);
    EXPECT_TRUE(plain.closedByPeer());
  }
  {
    WebTestClient ws(port);
    ASSERT_NE(ws.handshake("/").find("101"), std::string::npos);
    ASSERT_TRUE(ws.sendFrame(0x81, "/update-1/" + records));
    std::string seen;
    EXPECT_TRUE(ws.waitClosed(WebTestClient::kHangGuardMs, &seen));
    // A close frame with a 2-byte payload, 0x03F1 = 1009, the WebSocket close code for a message
    // too big to process.
    EXPECT_EQ(hexBytes(seen), "88 02 03 F1");
  }
  const std::string refused = "Web reply refused: longer than 4194304 bytes; connection closed";
  // Each of the two connections logs one refusal. Waiting for both lets the count below see them.
  EXPECT_TRUE(logConfig.log->waitFor(refused, 2));
  logConfig.drainLog();
  EXPECT_EQ(logConfig.log->count(refused), 2);
  // The same server serves a small request afterwards, on both kinds of connection.
  const std::string small = webGet(port, "/update-1/457,0,0,0,1/");
  EXPECT_EQ(small.substr(0, kUpdateHead.size()), kUpdateHead);
  EXPECT_EQ(splitRecords(wordsOf(std::string_view(small).substr(kUpdateHead.size()))).size(), 1u);
  WebTestClient ws(port);
  ws.handshake("/");
  ASSERT_TRUE(ws.sendFrame(0x81, "/update-1/457,0,0,0,1/"));
  auto reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->first, 0x82);
  EXPECT_EQ(splitRecords(wordsOf(std::string_view(reply->payload).substr(2))).size(), 1u);
}

TEST_F(UpdateServerTest, SessionErrorsAndCrossSiteRequests) {
  WebTestClient ws(port);
  ws.handshake("/");
  // No slot holds session 99999, so the status word is nonzero instead of the 0 seen for session
  // -1.
  ws.sendFrame(0x81, "/update99999/");
  auto reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(hexBytes(reply->payload.substr(0, 2)), "01 99");
  const int32_t before = dynamic_cast<PBool*>(model->getParam(457))->getValue();
  for (const char* header : {"Origin: http://evil.example\r\n", "Sec-Fetch-Site: cross-site\r\n"}) {
    WebTestClient client(port);
    // Each POST asks for the opposite of the current value and carries one cross-site marker.
    // Either marker alone earns a 403.
    client.send(std::string("POST /update-1/457,0,0,0,0,") + (before ? "0" : "1") + "/ HTTP/1.0\r\n" + header + "\r\n");
    EXPECT_NE(client.readAll().find("403"), std::string::npos);
  }
  // getValue is compared with before != 0 because before holds it as an int. Neither the value nor
  // settingsDirty may have changed.
  EXPECT_EQ(dynamic_cast<PBool*>(model->getParam(457))->getValue(), before != 0);
  EXPECT_EQ(server->settingsDirty.load(), 0);
}

}  // namespace
