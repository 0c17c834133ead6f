// The request head reader and its parsers over a buffer-fed channel.
#include "web/RequestHead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/ScriptedChannel.h"

namespace {

// The 128 spare bytes past kHeadBytes let a test read the NUL at index kHeadBytes without leaving
// the array.
struct HeadBuffer {
  char bytes[RequestHead::kHeadBytes + 128];
};

// Serves the chunks in order through a ScriptedChannel with no deadline. When calls is given, it
// also reports how many receives the reader made.
int receiveHead(std::vector<std::string> chunks, HeadBuffer& buffer, int* calls = nullptr) {
  ScriptedChannel channel(std::move(chunks));
  const int count = RequestHead::receive(channel, buffer.bytes, ByteChannel::kNoDeadline, nullptr);
  if (calls != nullptr) *calls = channel.receiveCalls;
  return count;
}

// Splitting at every position from 1 to size-1 shows the CR LF CR LF end is found even when it
// straddles two receives.
TEST(RequestHead, EndOfHeadFoundAtEverySplit) {
  const std::string head = "GET /x HTTP/1.0\r\nA: b\r\n\r\n";
  for (size_t split = 1; split < head.size(); ++split) {
    SCOPED_TRACE(split);
    HeadBuffer buffer;
    int calls = 0;
    // A third receive would deliver "tail": the reader must stop before it.
    EXPECT_EQ(receiveHead({head.substr(0, split), head.substr(split), "tail"}, buffer, &calls),
              static_cast<int>(head.size()));
    // Exactly two receives: the reader stops once the second chunk completes the head and never
    // asks for the third.
    EXPECT_EQ(calls, 2);
    // A NUL is written right after the counted bytes.
    EXPECT_EQ(buffer.bytes[head.size()], '\0');
  }
}

TEST(RequestHead, EndsAndNonEnds) {
  struct Case {
    std::vector<std::string> chunks;
    int expectedCount;
    int expectedCalls;
  };
  // "GET / HTTP/1.0" is 14 characters, so CR CR gives 16. LF LF does not end the head, and the
  // following "more" makes 20. CR LF CR, then CR in the next receive, makes 18. A lone CR LF gives
  // 16 once the chunks run out.
  const Case kCases[] = {
      {{"GET / HTTP/1.0\r\r", "more"}, 16, 1},         // CR CR ends the head
      {{"GET / HTTP/1.0\n\n", "more"}, 20, 2},         // LF LF does not: read until the stream ends
      {{"GET / HTTP/1.0\r\n\r", "\r"}, 18, 2},         // CR ... CR across receives
      {{"GET / HTTP/1.0\r\n"}, 16, 1},                 // peer closed: the bytes so far
  };
  for (const Case& c : kCases) {
    HeadBuffer buffer;
    int calls = 0;
    EXPECT_EQ(receiveHead(c.chunks, buffer, &calls), c.expectedCount);
    EXPECT_EQ(calls, c.expectedCalls);
  }
}

TEST(RequestHead, FullBufferStopsTheReading) {
  HeadBuffer buffer;
  std::memset(buffer.bytes, 'z', sizeof buffer.bytes);
  int calls = 0;
  // 40,000 bytes are offered, but the return is kHeadBytes, so reading stops when the buffer is
  // full, after the second receive.
  EXPECT_EQ(receiveHead({std::string(20000, 'a'), std::string(20000, 'b')}, buffer, &calls),
            RequestHead::kHeadBytes);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(buffer.bytes[RequestHead::kHeadBytes], '\0');
}

TEST(RequestHead, NulFollowsEveryReceive) {
  // Bytes of a longer earlier content must not show through behind a short receive.
  HeadBuffer buffer;
  // The 'z' fill makes stale bytes visible: without a NUL after "GE", the string would run on into
  // them.
  std::memset(buffer.bytes, 'z', sizeof buffer.bytes);
  receiveHead({"GE"}, buffer);
  EXPECT_STREQ(buffer.bytes, "GE");
}

TEST(RequestHead, RequestLine) {
  struct Case {
    const char* head;
    bool ok;
    RequestMethod method;
    const char* path;
  };
  // GET and POST match in any letter case. Spaces and tabs separate method and path, and the path
  // runs to the next whitespace, CR, LF or end of text, and may be empty. Other methods, a longer
  // word like GETX, a missing separator or a method alone are refused.
  const Case kCases[] = {
      {"GET /a?b=1 HTTP/1.0\r\n", true, RequestMethod::Get, "/a?b=1"},
      {"get\t \t/x\tHTTP", true, RequestMethod::Get, "/x"},
      {"PoSt  /json-1/ HTTP/1.0", true, RequestMethod::Post, "/json-1/"},
      {"GET \r\n\r\n", true, RequestMethod::Get, ""},
      {"GET /nul", true, RequestMethod::Get, "/nul"},
      {"GET /lf\nX", true, RequestMethod::Get, "/lf"},
      {"HEAD / HTTP/1.0", false, RequestMethod::Get, ""},
      {"GETX / HTTP/1.0", false, RequestMethod::Get, ""},
      {"GET/ HTTP/1.0", false, RequestMethod::Get, ""},
      {"POST/", false, RequestMethod::Get, ""},
      {"GET", false, RequestMethod::Get, ""},
      {"GE", false, RequestMethod::Get, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.head);
    std::string text = c.head;
    RequestHead::RequestLine line;
    // The text is passed with its length. The parsed path is the range from path to pathEnd inside
    // it, so text must outlive line.
    const bool ok = RequestHead::parseRequestLine(text.data(), static_cast<int>(text.size()), line);
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(line.method, c.method);
    EXPECT_EQ(std::string(line.path, line.pathEnd), c.path);
  }
}

TEST(RequestHead, InstancePrefix) {
  struct Case {
    const char* path;
    int index;
    const char* rest;
  };
  // The number after /instance is one above the index: 2 gives 1 and 3 gives 2, while 0, 1 or no
  // number give 0. A minus sign is not read, so "-1/json" stays as the rest. An overlong number
  // clamps to 2147483646.
  const Case kCases[] = {
      {"/instance2/json", 1, "/json"},        {"/instance/json", 0, "/json"},
      {"/instance0/json", 0, "/json"},        {"/instance1/x", 0, "/x"},
      {"/instance-1/json", 0, "-1/json"},     {"/instancefoo", 0, "foo"},
      {"/instance99999999999/x", 2147483646, "/x"}, {"/json", 0, "/json"},
      {"/instance3/log", 2, "/log"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    std::string text = c.path;
    // Starting at -5 shows that every row writes an index, even without a prefix.
    int index = -5;
    EXPECT_STREQ(RequestHead::stripInstancePrefix(text.data(), index), c.rest);
    EXPECT_EQ(index, c.index);
  }
}

TEST(RequestHead, WebSocketKeyAndAcceptValue) {
  struct Case {
    std::string header;
    const char* accept;  // null: no handshake
  };
  // The key header is found regardless of letter case, even inside a longer name such as
  // X-Sec-WebSocket-Key, and the value follows any colons or spaces. An empty value or a missing
  // header gives null. The 127- and 130-character keys expect the same accept value, so only a
  // leading part of a long key counts.
  const Case kCases[] = {
      {"\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"\r\nsec-websocket-key::  dGhlIHNhbXBsZSBub25jZQ==\r\n", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"\r\nSec-WebSocket-Key dGhlIHNhbXBsZSBub25jZQ==\r\n", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"\r\nX-Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"\r\nSec-WebSocket-Key:\r\n\r\n", nullptr},
      {"\r\nHost: x\r\n\r\n", nullptr},
      {"\r\nSec-WebSocket-Key: " + std::string(100, 'A') + "\r\n", "HCglrLPyBxSPJCpNVArZDX1YmOk="},
      {"\r\nSec-WebSocket-Key: " + std::string(91, 'x') + "\r\n", "InslgUhEUGrE7unh07gEbqvKX/Y="},
      {"\r\nSec-WebSocket-Key: " + std::string(130, 'B') + "\r\n", "KMGonNswZnYJxpC22ZVKj5FavAs="},
      {"\r\nSec-WebSocket-Key: " + std::string(127, 'B') + "\r\n", "KMGonNswZnYJxpC22ZVKj5FavAs="},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header);
    std::string text = c.header;
    char* key = RequestHead::findWebSocketKey(text.data());
    if (c.accept == nullptr) {
      EXPECT_EQ(key, nullptr);
      continue;
    }
    ASSERT_NE(key, nullptr);
    char accept[64];
    // Must succeed for every key found here, leaving a NUL-terminated value in the 64-byte buffer.
    ASSERT_TRUE(RequestHead::computeAcceptValue(key, accept));
    EXPECT_STREQ(accept, c.accept);
  }
}

// The paths the cross-site gate protects: prefixes as the router matches them.
TEST(RequestHead, GatedPaths) {
  struct Case {
    const char* path;
    bool gatedPath;     // after the instance prefix
    bool gatedRequest;  // as the request names it
  };
  // isGatedPath matches the prefixes /json-, /update, /objects.js, /left/ and /right/ with exact
  // case; bare /left or /right and longer words like /leftover are not gated. isGatedRequest, in
  // these rows, also gates /bv and an instance-prefixed path, which isGatedPath does not.
  const Case kCases[] = {
      {"/json-1/", true, true},        {"/update5/1,0/", true, true},   {"/objects.js?3", true, true},
      {"/left/", true, true},          {"/left/10188?4", true, true},   {"/right/", true, true},
      {"/right/10188,800?4", true, true}, {"/bv", false, true},          {"/instance2/favicon.ico", false, true},
      {"/left", false, false},         {"/leftover", false, false},     {"/right", false, false},
      {"/rightmost/", false, false},   {"/LEFT/10188", false, false},   {"/bv/", false, false},
      {"/empty/", false, false},       {"/favicon.ico", false, false},  {"/", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RequestHead::isGatedPath(c.path), c.gatedPath);
    EXPECT_EQ(RequestHead::isGatedRequest(c.path), c.gatedRequest);
  }
}

TEST(RequestHead, CrossSiteGate) {
  const std::string line = "GET /json-1/ HTTP/1.1\r\n";
  struct Case {
    std::string headers;
    bool crossSite;
  };
  // Cross-site when the Origin host and port differ from Host, when Origin is null, or when Origin
  // comes without Host. Case, scheme and surrounding spaces or tabs are ignored. Sec-Fetch-Site
  // cross-site wins even over a matching Origin; other values do not, and X-Origin is not read as
  // Origin.
  const Case kCases[] = {
      {"Host: 127.0.0.1:8080\r\n", false},
      {"Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n", false},
      {"Host: encoder.local:8080\r\nOrigin: HTTPS://Encoder.Local:8080\r\n", false},
      {"Host:  127.0.0.1:8080 \r\nOrigin:\thttp://127.0.0.1:8080  \r\n", false},
      {"Host: 127.0.0.1:8080\r\nOrigin: http://evil.example\r\n", true},
      {"Host: 127.0.0.1:8080\r\nOrigin: null\r\n", true},
      {"Origin: http://127.0.0.1:8080\r\n", true},
      {"Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8081\r\n", true},
      {"Host: 127.0.0.1:8080\r\nX-Origin: http://evil.example\r\n", false},
      {"Sec-Fetch-Site: cross-site\r\n", true},
      {"Sec-Fetch-Site:  Cross-Site \r\n", true},
      {"Sec-Fetch-Site: same-origin\r\n", false},
      {"Sec-Fetch-Site: same-site\r\n", false},
      {"Sec-Fetch-Site: none\r\n", false},
      {"Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\nSec-Fetch-Site: cross-site\r\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.headers);
    // The request line, headers and a closing blank line form one NUL-terminated head, as the
    // reader hands it over.
    EXPECT_EQ(RequestHead::isCrossSite((line + c.headers + "\r\n").c_str()), c.crossSite);
  }
}

}  // namespace
