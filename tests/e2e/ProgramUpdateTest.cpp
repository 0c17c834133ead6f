// The built encoder without a sound card answers "/update" requests over plain
// HTTP and a WebSocket: value records, blank display pictures, the error list
// with the missing sound card, the bad-character line, the session error and
// the cross-site gate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/ProgramHarness.h"
#include "support/WebTestClient.h"

namespace {

using Words = std::vector<uint16_t>;

const std::string kUpdateHead =
    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n";

Words wordsOf(const std::string& bytes, std::size_t from) {
  Words words;
  for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
    words.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return words;
}

class ProgramUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!stage.prepare(why, false)) GTEST_SKIP() << why;  // no sound card, no JACK
    setenv("HOME", stage.home().c_str(), 1);
    port = freeTcpPort();
    std::ofstream(stage.home() / "Tessaryn_Encoder.ini", std::ios::binary)
        << "[Web interface]\r\nEnable web interface=1\r\nPort=" << port << "\r\n";
    ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
    ASSERT_TRUE(waitForPort(port, 30000));
  }
  void TearDown() override {
    std::string why;
    if (port != 0) {
      EXPECT_TRUE(stage.interruptEncoder(std::chrono::seconds(20), why)) << why;
    }
  }
  // The words of a plain "/update-1/" request, head checked and cut.
  Words plain(const std::string& records) {
    const std::string reply = webGet(port, "/update-1/" + records);
    EXPECT_EQ(reply.substr(0, kUpdateHead.size()), kUpdateHead);
    return reply.size() < kUpdateHead.size() ? Words{} : wordsOf(reply, kUpdateHead.size());
  }

  E2e::ProgramHarness stage;
  int port = 0;
};

TEST_F(ProgramUpdateTest, RecordsOverPlainHttpAndAWebSocket) {
  EXPECT_EQ(plain("457,0,0,0,0,1/"), (Words{11, 6, 457, 0, 0, 0, 1, 3, 1, 9999}));
  const Words wave = plain("10252,0,640,200,1/");
  ASSERT_EQ(wave.size(), 5133u);
  EXPECT_EQ(Words(wave.begin(), wave.begin() + 12), (Words{1, 5129, 10252, 0, 640, 200, 1, 3, 1, 0, 0, 51}));
  EXPECT_EQ(Words(wave.begin() + 12, wave.begin() + 20), (Words{9999, 9999, 9999, 10000, 10000, 10000, 0, 9999}));
  const Words mpx = plain("10251,0,1024,100,1/");
  ASSERT_EQ(mpx.size(), 8u + 6 * 1024 + 1);
  EXPECT_EQ(mpx[1], 6149);
  EXPECT_EQ(mpx[4], 1024);
  EXPECT_EQ(Words(mpx.begin() + 8, mpx.begin() + 14), (Words{99, 99, 99, 100, 100, 100}));
  EXPECT_EQ(Words(mpx.end() - 7, mpx.end() - 1), (Words{9999, 9999, 99, 100, 100, 100}));

  WebTestClient ws(port);
  ASSERT_NE(ws.handshake("/").find("101"), std::string::npos);
  ws.sendFrame(0x81, "/update-1/524,0,0,0,1/");
  auto reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->first, 0x82);
  EXPECT_EQ(wordsOf(reply->payload, 0), (Words{0, 16, 6, 524, 0, 0, 0, 1, 3, 1, 9999}));
  ws.sendFrame(0x81, "/update99999/");
  reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->payload.size(), 136u);
  EXPECT_EQ(hexBytes(reply->payload.substr(0, 2)), "01 99");
}

// The records of the settings pages as the program starts them: the rate
// slider, the web port, the version text, the choice, a header, the key
// button and the output list, all in one request, over both transports.
TEST_F(ProgramUpdateTest, SettingsRecordsOverBothTransports) {
  const std::string records = "4590,0,0,0,1/525,0,0,0,1/11078,0,0,0,1/6637,0,0,0,1/10178,0,0,0,1/11287,0,0,0,1/"
                              "6998,0,0,0,1/";
  // The web port is this run's: its digits two to a word, the first one high.
  const std::string portText = std::to_string(port);
  Words portRecord{13, static_cast<uint16_t>(5 + (portText.size() + 1) / 2), 525, 0, 0, 0, 1, 3};
  for (std::size_t i = 0; i < portText.size(); i += 2) {
    const auto low = i + 1 < portText.size() ? static_cast<uint8_t>(portText[i + 1]) : 0;
    portRecord.push_back(static_cast<uint16_t>(static_cast<uint8_t>(portText[i]) << 8 | low));
  }
  const Words kRecords[] = {
      {10, 20, 4590, 0, 0, 0, 1, 3, 512, 0, 100, 0, 100, 0,  // "440 kbit/s", "440"
       10, 0x3434, 0x3020, 0x6B62, 0x6974, 0x2F73, 3, 0x3434, 0x3000},
      portRecord,
      {14, 8, 11078, 0, 0, 0, 1, 1, 0x342E, 0x312E, 0x3200},  // "4.1.2", not editable
      {15, 5, 6637, 0, 1, 3, 2, 0},                           // "3": a file without a version key loads it
      {25, 3, 10178, 0, 1, 1},
      {20, 3, 11287, 0, 0, 3},  // no key entered yet
      {29, 6, 6998, 0, 0, 0, 1, 3, 0x3100},  // one output row
  };
  Words expected;
  for (const Words& r : kRecords) {
    expected.insert(expected.end(), r.begin(), r.end());
    expected.push_back(9999);
  }
  EXPECT_EQ(plain(records), expected);

  WebTestClient ws(port);
  ASSERT_NE(ws.handshake("/").find("101"), std::string::npos);
  ws.sendFrame(0x81, "/update-1/" + records);
  const auto reply = ws.readMessage();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->first, 0x82);
  Words withStatus{0};
  withStatus.insert(withStatus.end(), expected.begin(), expected.end());
  EXPECT_EQ(wordsOf(reply->payload, 0), withStatus);
}

TEST_F(ProgramUpdateTest, ErrorListBadCharactersAndForeignSites) {
  auto listText = [](const Words& list) {
    std::string text;
    for (uint16_t w : list) {
      text.push_back(static_cast<char>(w >> 8));
      text.push_back(static_cast<char>(w & 0xFF));
    }
    return text;
  };
  const Words list = plain("11086,0,0,0,1/");
  ASSERT_GE(list.size(), 12u);
  EXPECT_EQ(Words(list.begin() + 8, list.begin() + 10), (Words{0, 1}));  // entry 0, count 1
  EXPECT_NE(listText(list).find("Cannot retrieve default soundcard"), std::string::npos);
  const Words cleared = plain("11086,0,0,0,1,0/");
  ASSERT_GE(cleared.size(), 10u);
  EXPECT_EQ(Words(cleared.begin() + 8, cleared.begin() + 10), (Words{0, 0}));
  EXPECT_EQ(listText(cleared).find("Cannot retrieve default soundcard"), std::string::npos);

  plain("1,2?3/");
  std::string errors;
  for (int i = 0; i < 50 && errors.find("Bad character in string - ?3/") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    errors = E2e::ProgramHarness::readText(stage.encoderOutput().string() + ".err");
  }
  EXPECT_NE(errors.find("Bad character in string - ?3/\n"), std::string::npos);

  plain("457,0,0,0,0,1/");
  for (const char* header : {"Origin: http://evil.example\r\n", "Sec-Fetch-Site: cross-site\r\n"}) {
    WebTestClient client(port);
    std::string request = "POST /update-1/457,0,0,0,0,0/ HTTP/1.0\r\n";
    request.append(header).append("\r\n");
    client.send(request);
    EXPECT_NE(client.readAll().find("403"), std::string::npos);
  }
  EXPECT_EQ(plain("457,0,0,0,1/"), (Words{11, 6, 457, 0, 0, 0, 1, 3, 1, 9999}));  // still on
}

}  // namespace
