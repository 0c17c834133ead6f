// The reply writer, the plain senders and sendStatusReply over a socketpair.
#include "web/WebSocketWriter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "support/WebTestClient.h"
#include "web/HttpServer.h"
#include "web/ResponseHeads.h"
#include "web/TextSearch.h"

namespace {

// A socketpair whose far end is read by a thread until the near end closes.
class Capture {
 public:
  // The reader starts at once and drains the far end, so sends on the near end need not stall on a
  // full socket buffer, however long the reply.
  Capture() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    near = ends[0];
    far = ends[1];
    reader = std::thread([this] {
      char buffer[65536];
      for (;;) {
        // recv returns 0 once the near end is closed and everything has been read, and a negative
        // value on error; either ends the loop.
        const ssize_t n = ::recv(far, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        ++chunks;
      }
    });
  }
  // finish does its work here only if the test did not call it, since a first call sets near to
  // -1.
  ~Capture() { finish(); }
  int socket() const { return near; }
  // Everything sent so far; the near end is closed by this.
  const std::string& finish() {
    // Closing the near end is what lets the reader see end of stream. The join must come before
    // bytes is returned, because the reader thread appends to it until then. A second call returns
    // the same bytes.
    if (near >= 0) {
      ::close(near);
      near = -1;
      reader.join();
      ::close(far);
    }
    return bytes;
  }

 private:
  int near = -1;
  int far = -1;
  std::thread reader;
  std::string bytes;
  int chunks = 0;
};

// Hex of the first n bytes, in the spaced two-digit form the expectations use, such as "81 0A".
std::string header(std::string_view bytes, size_t n) { return hexBytes(bytes.substr(0, n)); }

struct WriterFixture : ::testing::Test {
  std::unique_ptr<WebSocketWriter> writer = std::make_unique<WebSocketWriter>();
};

TEST_F(WriterFixture, TextRepliesGetTheLengthForm) {
  struct Case {
    size_t length;
    const char* head;
  };
  // Each case crosses a length form. 10 fits the 7-bit field after 0x81 (final text frame). 126
  // and 1000 take the marker 7E and a 16-bit length (0x007E, 0x03E8). 70000 takes 7F and a 64-bit
  // length, 0x11170.
  const Case kCases[] = {{10, "81 0A"}, {126, "81 7E 00 7E"}, {1000, "81 7E 03 E8"},
                         {70000, "81 7F 00 00 00 00 00 01 11 70"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    Capture capture;
    // The writer is shared across the loop, so reset clears what the previous case left.
    writer->reset();
    const std::string text(c.length, 't');
    writer->writeReply(true, capture.socket(), text.c_str());
    writer->flushReply(true, capture.socket(), true);
    const std::string& sent = capture.finish();
    // Each header byte is two hex digits plus a space, except the last, so "81 7E 00 7E" of 11
    // characters gives (11 + 1) / 3 = 4 bytes.
    const size_t headLength = (std::string(c.head).size() + 1) / 3;
    EXPECT_EQ(header(sent, headLength), c.head);
    EXPECT_EQ(sent.substr(headLength), text);
  }
}

TEST_F(WriterFixture, LongReplyLeavesAsTextAndContinuation) {
  const std::string piece(60000, 'p');  // ten pieces: 600,000 bytes
  for (bool isWebSocket : {true, false}) {
    SCOPED_TRACE(isWebSocket);
    Capture capture;
    writer->reset();
    for (int i = 0; i < 10; ++i) writer->writeReply(isWebSocket, capture.socket(), piece.c_str());
    writer->flushReply(isWebSocket, capture.socket(), true);
    const std::string& sent = capture.finish();
    // Plain replies carry no framing: the ten pieces arrive as one run of bytes.
    if (!isWebSocket) {
      EXPECT_EQ(sent, std::string(600000, 'p'));
      continue;
    }
    // Eight pieces fit below 524,288 bytes, the ninth sends them first.
    ASSERT_EQ(header(sent, 10), "01 7F 00 00 00 00 00 07 53 00");
    // The first frame is 0x01, text without the final bit, with 7F and length 0x75300 = 480,000.
    // The final continuation 0x80 with 0x1D4C0 = 120,000 starts 10 + 480,000 bytes in.
    const size_t second = 10 + 480000;
    EXPECT_EQ(header(sent.substr(second), 10), "80 7F 00 00 00 00 00 01 D4 C0");
    EXPECT_EQ(sent.size(), second + 10 + 120000);
    // The final flush closes the message, so the writer no longer counts one as open.
    EXPECT_EQ(writer->continuation, 0);
  }
}

TEST_F(WriterFixture, EmptyFinalFlushAndBinaryFrames) {
  {
    Capture capture;
    writer->reset();
    // With nothing written, a final flush still sends an empty final text frame.
    writer->flushReply(true, capture.socket(), true);
    EXPECT_EQ(hexBytes(capture.finish()), "81 00");
  }
  {
    Capture capture;
    writer->reset();
    uint8_t* data = writer->buffer + 36;
    std::memset(data, 0xAB, 100);
    // Each final call is a whole message, so each 0x82 frame leads with the two-byte status word.
    // 100 + 2 gives the length 0x66, followed by 00 00 and, for the second frame, 01 02.
    writer->sendBinaryFrame(true, capture.socket(), data, 100, true, 0);
    writer->sendBinaryFrame(true, capture.socket(), data, 100, true, 0x0102);  // a new message: the word again
    const std::string& sent = capture.finish();
    EXPECT_EQ(header(sent, 4), "82 66 00 00");
    EXPECT_EQ(sent.substr(4, 100), std::string(100, '\xAB'));
    EXPECT_EQ(header(sent.substr(104), 4), "82 66 01 02");
  }
  {
    Capture capture;
    writer->reset();
    uint8_t* data = writer->buffer + 36;
    std::memset(data, 0x11, 8);
    // A non-final call opens a message: 0x02 without the final bit, length 8 + 2 = 0x0A and word
    // 00 07. The final call then sends a continuation, 0x80, of length 8 with no word.
    writer->sendBinaryFrame(true, capture.socket(), data, 8, false, 7);
    writer->sendBinaryFrame(true, capture.socket(), data, 8, true, 7);
    EXPECT_EQ(hexBytes(capture.finish()),
              "02 0A 00 07 11 11 11 11 11 11 11 11 80 08 11 11 11 11 11 11 11 11");
  }
  {
    Capture capture;
    writer->reset();
    uint8_t* data = writer->buffer + 36;
    std::memset(data, 0x22, 3);
    // Without WebSocket framing only the payload goes out, with no header and no word.
    writer->sendBinaryFrame(false, capture.socket(), data, 3, true, 7);
    EXPECT_EQ(hexBytes(capture.finish()), "22 22 22");
  }
}

TEST(PlainSenders, HttpHeaderForms) {
  {
    Capture capture;
    // false selects the no-cache headers; true, below, gives a one-hour max-age instead.
    sendHttpHeader(capture.socket(), "text/html; charset=UTF-8", false);
    EXPECT_EQ(capture.finish(),
              "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
              "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n");
  }
  {
    Capture capture;
    sendHttpHeader(capture.socket(), "image/png", true);
    EXPECT_EQ(capture.finish(), "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n\r\n");
  }
}

TEST(PlainSenders, TextSearchAndLeadingNumber) {
  EXPECT_STREQ(findText("a/json-1/", "json"), "json-1/");
  EXPECT_EQ(findText("a/JSON", "json"), nullptr);
  EXPECT_STREQ(findTextIgnoreCase("x sec-websocket-key: k", "Sec-WebSocket-Key"), "sec-websocket-key: k");
  struct Case {
    const char* text;
    int value;
  };
  // leadingNumber skips spaces and tabs, takes a sign and the digits up to the first other
  // character, and gives 0 when no digit follows. It clamps to the int range, so eleven nines give
  // 2147483647.
  const Case kCases[] = {{"  -12x", -12}, {"+7", 7},          {"abc", 0},         {"\t 42/", 42},
                         {"-", 0},        {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const Case& c : kCases) EXPECT_EQ(leadingNumber(c.text), c.value) << c.text;
  // numberAfter reads the number after the given character and gives 0 when the character is
  // absent.
  EXPECT_EQ(numberAfter("/objects.js?77", '?'), 77);
  EXPECT_EQ(numberAfter("/objects.js", '?'), 0);
}

class StatusReplyTest : public ::testing::Test {
 protected:
  std::unique_ptr<HttpServer> server{new HttpServer};
};

TEST_F(StatusReplyTest, PlainReplyInThreeSends) {
  Capture capture;
  server->sendStatusReply(false, 2, capture.socket(), 404, "NOT FOUND", "Page not found");
  const std::string& sent = capture.finish();
  EXPECT_EQ(sent, "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\nPage not found");
  // 24 bytes of status line, 59 of Content-Type, Access-Control-Allow-Origin and the blank line,
  // and 14 of body.
  EXPECT_EQ(sent.size(), 24u + 59u + 14u);
}

TEST_F(StatusReplyTest, WebSocketFrames) {
  // Slot 3's writer is the one the calls below pass by index; it is reset so that no message is
  // open at the start.
  WebSocketWriter& writer = server->slots[3].writer;
  writer.reset();
  {
    Capture capture;
    server->sendStatusReply(true, 3, capture.socket(), 404, "NOT FOUND", "Page not found");
    // Binary frame 0x82 with length 0x10 = 2 + 14 and status word 0x0194 = 404, then the text.
    EXPECT_EQ(capture.finish(), std::string("\x82\x10\x01\x94", 4) + "Page not found");
  }
  {
    Capture capture;
    server->sendStatusReply(true, 3, capture.socket(), 409, "SESSION ERROR", ResponseHeads::kSessionErrorBody);
    const std::string& sent = capture.finish();
    // The 136-byte payload, word included, passes 125 and takes the 7E form: four header bytes
    // plus 136 make 140. 0x0199 is 409.
    EXPECT_EQ(sent.size(), 140u);
    EXPECT_EQ(header(sent, 6), "82 7E 00 88 01 99");
  }
  {
    Capture capture;  // an odd body gets one NUL
    server->sendStatusReply(true, 3, capture.socket(), 500, "X", "abc");
    // 0x01F4 = 500. "abc" is padded with one NUL to an even length, so the payload is 2 + 3 + 1 =
    // 6.
    EXPECT_EQ(hexBytes(capture.finish()), "82 06 01 F4 61 62 63 00");
  }
  {
    Capture capture;  // a message is open: final continuation, no status word
    // A nonzero continuation marks an open message, so the reply closes it with a final
    // continuation carrying only the 14-byte text, and clears the count.
    writer.continuation = 1;
    server->sendStatusReply(true, 3, capture.socket(), 404, "NOT FOUND", "Page not found");
    EXPECT_EQ(capture.finish(), std::string("\x80\x0E", 2) + "Page not found");
    EXPECT_EQ(writer.continuation, 0);
  }
  {
    Capture capture;
    // 65,534 bytes plus the word make 65,536, one past the 16-bit length field, so the 64-bit form
    // 7F with length 0x10000 is used.
    const std::string body(65534, 'b');
    server->sendStatusReply(true, 3, capture.socket(), 404, "NOT FOUND", body.c_str());
    const std::string& sent = capture.finish();
    EXPECT_EQ(header(sent, 12), "82 7F 00 00 00 00 00 01 00 00 01 94");
    EXPECT_EQ(sent.size(), 10u + 65536u);
  }
}

}  // namespace
