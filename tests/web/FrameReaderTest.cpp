// The frame reader over a buffer-fed channel: outcomes and control answers.
#include "web/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/WebTestClient.h"
#include "web/ScriptedChannel.h"

namespace {

struct Read {
  WebSocketFrames::FrameOutcome outcome;
  std::string sent;
  std::string path;
};

Read readOne(std::vector<std::string> chunks, bool fake = false) {
  static uint8_t buffer[WebSocketFrames::kBufferBytes];
  ScriptedChannel channel(std::move(chunks));
  Read r;
  r.outcome = WebSocketFrames::read(channel, buffer, fake, 1000, nullptr);
  r.sent = channel.sent;
  if (r.outcome.path != nullptr) r.path = r.outcome.path;
  return r;
}

const std::string kClose("\x88\x00", 2);

TEST(FrameReader, MessagesAndControlFrames) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ready;
    bool close;
    std::string path;
    std::string sent;
  };
  const std::string big = std::string("/favicon.ico\0", 13) + std::string(287, 'p');
  const Case kCases[] = {
      {"text", WebTestClient::frame(0x81, "/json"), true, false, "/json", ""},
      {"binary", WebTestClient::frame(0x82, "/x"), true, false, "/x", ""},
      {"empty", WebTestClient::frame(0x81, ""), true, false, "", ""},
      {"NUL inside", WebTestClient::frame(0x81, std::string("/a\0zz", 5)), true, false, "/a", ""},
      {"16-bit length", WebTestClient::frame(0x81, big), true, false, "/favicon.ico", ""},
      {"fin clear", WebTestClient::frame(0x01, "/a"), true, false, "/a", ""},
      {"ping", WebTestClient::frame(0x89, "abcd"), false, false, "abcd", "\x8A\x04" "abcd"},
      {"pong", WebTestClient::frame(0x8A, "ab"), false, false, "ab", ""},
      {"close", WebTestClient::frame(0x88, "\x03\xE8"), false, true, "\x03\xE8", "\x88\x02\x03\xE8"},
      {"continuation", WebTestClient::frame(0x80, "x"), false, true, "", kClose},
      {"opcode 3", WebTestClient::frame(0x83, "x"), false, true, "", kClose},
      {"opcode 11", WebTestClient::frame(0x8B, "x"), false, true, "", kClose},
      {"unmasked", WebTestClient::frame(0x81, "/x", false), false, true, "", kClose},
      {"long close", WebTestClient::frame(0x88, std::string(200, 'c')), false, true, "", kClose},
      {"header cut", std::string("\x81", 1), false, true, "", kClose},
      {"payload cut", WebTestClient::frame(0x81, "/json").substr(0, 9), false, true, "", kClose},
      {"nothing", "", false, true, "", kClose},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Read r = readOne({c.bytes});
    EXPECT_EQ(r.outcome.messageReady, c.ready);
    EXPECT_EQ(r.outcome.closeAfterMessage, c.close);
    if (c.ready || !c.close) {
      EXPECT_EQ(r.path, c.path);
    }
    EXPECT_EQ(hexBytes(r.sent), hexBytes(c.sent));
  }
}

TEST(FrameReader, ReadsOnlyItsOwnFrame) {
  // The second frame stays for the next read: every receive asks only for the current part.
  static uint8_t buffer[WebSocketFrames::kBufferBytes];
  ScriptedChannel channel({WebTestClient::frame(0x81, "/one") + WebTestClient::frame(0x81, "/two")});
  EXPECT_STREQ(WebSocketFrames::read(channel, buffer, false, 1000, nullptr).path, "/one");
  EXPECT_STREQ(WebSocketFrames::read(channel, buffer, false, 1000, nullptr).path, "/two");
}

TEST(FrameReader, SizeLimits) {
  struct Case {
    std::string head;
    bool fits;
  };
  // Largest fitting payloads: 32,887 with the 16-bit form, 32,881 with the 64-bit form.
  auto form16 = [](unsigned n) {
    return std::string{'\x81', '\xFE', static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} + "KKKK";
  };
  auto form64 = [](uint64_t n) {
    std::string s{'\x81', '\xFF'};
    for (int i = 7; i >= 0; --i) s.push_back(static_cast<char>(n >> (8 * i)));
    return s + "KKKK";
  };
  const Case kCases[] = {{form16(32887), true},         {form16(32888), false}, {form64(32881), true},
                         {form64(32882), false},        {form64(1ull << 63), false},
                         {form64(~0ull), false}};
  for (const Case& c : kCases) {
    const uint64_t announced = c.head[1] == '\xFE' ? 2 : 8;
    SCOPED_TRACE(hexBytes(c.head.substr(0, 2 + announced)));
    std::string bytes = c.head;
    if (c.fits) bytes += std::string(40000, '\0');
    const Read r = readOne({bytes});
    EXPECT_EQ(r.outcome.messageReady, c.fits);
    EXPECT_EQ(r.sent, c.fits ? "" : kClose);
  }
}

TEST(FrameReader, FakeFraming) {
  const Read masked = readOne({WebTestClient::fakeFrame(std::string("/image/\0", 8), true)}, true);
  EXPECT_TRUE(masked.outcome.messageReady);
  EXPECT_EQ(masked.path, "/image/");
  // Byte 0 is ignored and bit 7 of byte 1 only says whether bytes 6-13 are masked.
  const Read plain = readOne({std::string("\x05\x08\x01\x02\x03\x04", 6) + "/update1"}, true);
  EXPECT_TRUE(plain.outcome.messageReady);
  EXPECT_EQ(plain.path, "/update1");
  const Read cut = readOne({std::string("\x81\x88\x01\x02", 4)}, true);
  EXPECT_TRUE(cut.outcome.closeAfterMessage);
  EXPECT_EQ(cut.sent, kClose);
}

TEST(FrameReader, StopEndsTheReading) {
  static uint8_t buffer[WebSocketFrames::kBufferBytes];
  std::atomic<bool> stop{true};
  ScriptedChannel channel({WebTestClient::frame(0x81, "/x")});
  const auto outcome = WebSocketFrames::read(channel, buffer, false, 1000, &stop);
  EXPECT_TRUE(outcome.closeAfterMessage);
  EXPECT_FALSE(outcome.messageReady);
  EXPECT_EQ(channel.sent, kClose);
}

}  // namespace
