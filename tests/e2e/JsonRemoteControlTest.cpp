// The JSON remote control of the built program (no sound card): replies over
// plain HTTP and WebSocket, the error list, typed secrets, the cross-site gate
// and the automatic and shutdown saves of a change.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/support/ProgramHarness.h"
#include "platform/DeadlineScale.h"
#include "support/Eventually.h"
#include "support/MissingTool.h"
#include "support/WebTestClient.h"
#include "web/JsonTestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kJsonHead =
    "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
const std::string kRateLine = "Korvel Tessaryn Rate limiter=300";

class JsonRemoteControl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!harness.prepare(why, false)) TESSARYN_SKIP_UNLESS_CI(why);
    setenv("HOME", harness.home().c_str(), 1);
    port = freeTcpPort();
    std::ofstream(settingsPath(), std::ios::binary) << "[Web interface]\r\nPort=" << port << "\r\n";
  }

  fs::path settingsPath() const { return harness.home() / "Tessaryn_Encoder.ini"; }
  void start() {
    ASSERT_TRUE(harness.startEncoder(TESSARYN_ENCODER_PATH));
    ASSERT_TRUE(waitForPort(port, 120000));
  }
  void stop() {
    std::string why;
    EXPECT_TRUE(harness.interruptEncoder(30s, why)) << why;
  }
  // The reply body of a plain request (the head checked and cut).
  std::string jsonAt(const std::string& prefix, const std::string& text, const std::string& headers = "") {
    const std::string reply = webGet(port, prefix + urlEncode(text), headers);
    if (reply.compare(0, kJsonHead.size(), kJsonHead) != 0) return "<no JSON reply> " + reply;
    return reply.substr(kJsonHead.size());
  }
  std::string json(const std::string& text, const std::string& headers = "") { return jsonAt("/json-1/", text, headers); }
  // Waits for the autosave (30 s after the last change) to write `line`; the
  // limit only ends a hang.
  bool settingsHold(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + 150s * Platform::kDeadlineScale;
    while (std::chrono::steady_clock::now() < deadline) {
      if (E2e::ProgramHarness::readText(settingsPath()).find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }

  E2e::ProgramHarness harness;
  int port = 0;
};

}  // namespace

TEST_F(JsonRemoteControl, RepliesSecretsGateAndAutosave) {
  start();
  const std::string empty = kJsonHead + "{  }\n";
  EXPECT_EQ(webGet(port, "/json-1/"), empty);
  EXPECT_EQ(webGet(port, "/json-1"), empty);
  const std::string example = "{\"13937\":{\"new_value\":\"5\"},\"-5\":{}}}";
  const std::string exampleReply =
      "{ \"13937\": \"ERROR_UNKNOWN_ID\", \"-5\": \"ERROR_UNKNOWN_ID\", \"ERROR_TOO_MANY_CLOSING_BRACKETS\" }\n";
  EXPECT_EQ(json(example), exampleReply);
  {
    WebTestClient client(port);
    ASSERT_NE(client.handshake("/").find("101"), std::string::npos);
    client.sendFrame(0x81, "/json-1/");
    auto frame = client.readFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->first, 0x81);
    EXPECT_EQ(frame->payload, "{  }\n");
    client.sendFrame(0x81, "/json-1/" + urlEncode(example));
    frame = client.readMessage();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->payload, exampleReply);
  }

  const std::string read = json("{\"524\":{},\"11078\":{},\"10252\":{}}");
  EXPECT_NE(read.find("\"524\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1\", \"text\": \"Enable web interface|YES\" }"),
            std::string::npos)
      << read;
  EXPECT_NE(read.find("\"value\": \"0.000000\", \"value_db\": \"-120.000000\""), std::string::npos) << read;
  // The missing sound card is in the error list once. Without a card the
  // sound card's supervision fails to open device -1 every second and posts
  // "Invalid sound device requested" each time, so the list keeps growing.
  const auto entries = [](const std::string& list) {
    size_t n = 0;
    for (size_t at = list.find("\"count\": "); at != std::string::npos; at = list.find("\"count\": ", at + 1)) ++n;
    return n;
  };
  std::string errors;
  eventually([&] {
    errors = json("{\"11086\":{}}");
    return errors.find("Cannot retrieve default soundcard") != std::string::npos && entries(errors) >= 3;
  });
  const size_t soundcard = errors.find("Cannot retrieve default soundcard");
  ASSERT_NE(soundcard, std::string::npos) << errors;
  ASSERT_GE(entries(errors), 3u) << errors;
  const std::string countOne = "\"count\": 1, \"text\"";
  EXPECT_EQ(errors.compare(errors.rfind("\"count\": ", soundcard), countOne.size(), countOne), 0) << errors;
  // Cleared, the list holds only what the supervision posted since: every
  // entry is dated (to the second, by the same clock) no earlier than the
  // clear, however long this thread is held up between the two requests.
  const auto dateNow = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text);
  };
  const std::string clearedAt = dateNow();
  json("{\"11086\":{\"new_value\":\"-1\"}}");
  const std::string cleared = json("{\"11086\":{}}");
  EXPECT_EQ(cleared.find("Cannot retrieve default soundcard"), std::string::npos) << cleared;
  const std::string textKey = "\"text\": \"";
  for (size_t at = cleared.find(textKey); at != std::string::npos; at = cleared.find(textKey, at + 1)) {
    EXPECT_GE(cleared.substr(at + textKey.size(), clearedAt.size()), clearedAt) << cleared;
  }

  // A white list with a backslash still reads as JSON; one with a TAB and a
  // line end is refused (the settings file could not give it back as typed).
  const std::string listed = json("{\"4121\":{\"new_value\":\"127.0.0.1\\ /0\"}}");
  EXPECT_TRUE(StrictJson::isValid(listed)) << listed;
  EXPECT_NE(listed.find("127.0.0.1\\\\ /0"), std::string::npos) << listed;
  const std::string refused = json("{\"4121\":{\"new_value\":\"127.0.0.1\\\t/0\n\"}}");
  EXPECT_TRUE(StrictJson::isValid(refused)) << refused;
  EXPECT_NE(refused.find("127.0.0.1\\\\ /0"), std::string::npos) << refused;
  json("{\"4121\":{\"new_value\":\"/0\"}}");

  // A typed key is never echoed nor logged; pressing "Activate hash" makes it the active key.
  const std::string hex = "00112233445566778899aabbccddeeff";
  EXPECT_NE(json("{\"11286\":{\"new_value\":\"" + hex + "\"}}").find("\"value\": \"*\", \"text\": \"New hash|\""),
            std::string::npos);
  json("{\"11287\":{}}");
  const std::string keys = json("{\"5350\":{},\"11286\":{}}");
  EXPECT_NE(keys.find("\"value\": \"" + hex + "\""), std::string::npos) << keys;
  EXPECT_NE(keys.find("\"11286\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"\""), std::string::npos) << keys;

  // Cross-site changes are refused; same-site ones are served.
  const std::string change = "/json-1/" + urlEncode("{\"4590\":{\"new_value\":\"300\"}}");
  for (const std::string headers : {"Origin: http://evil.example\r\n", "Sec-Fetch-Site: cross-site\r\n"}) {
    EXPECT_EQ(webGet(port, change, headers).compare(0, 22, "HTTP/1.0 403 FORBIDDEN"), 0) << headers;
  }
  EXPECT_NE(json("{\"4590\":{}}").find("\"value\": \"100\""), std::string::npos);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string sameOrigin = "Host: " + host + "\r\nOrigin: http://" + host + "\r\n";
  EXPECT_NE(json("{\"4590\":{\"new_value\":\"300\"}}", sameOrigin).find("\"value\": \"300\""), std::string::npos);
  EXPECT_NE(json("{\"4590\":{\"new_value\":\"300\"}}", "Sec-Fetch-Site: same-origin\r\n").find("\"value\": \"300\""),
            std::string::npos);
  EXPECT_TRUE(settingsHold(kRateLine));
  stop();

  const std::string output = E2e::ProgramHarness::readText(harness.encoderOutput());
  EXPECT_EQ(output.find(hex), std::string::npos);
  std::string logs;
  for (const auto& entry : fs::recursive_directory_iterator(harness.home())) {
    if (entry.is_regular_file() && entry.path().extension() == ".log") logs += E2e::ProgramHarness::readText(entry.path());
  }
  EXPECT_FALSE(logs.empty());
  EXPECT_EQ(logs.find(hex), std::string::npos);
}

TEST_F(JsonRemoteControl, InstanceChangesAreSavedAndShutdownKeepsAFreshChange) {
  start();
  EXPECT_NE(jsonAt("/instance2/json-1/", "{\"4590\":{\"new_value\":\"300\"}}").find("\"value\": \"300\""),
            std::string::npos);
  EXPECT_NE(json("{\"4590\":{}}").find("\"value\": \"300\""), std::string::npos);
  EXPECT_TRUE(settingsHold(kRateLine));
  stop();

  std::ofstream(settingsPath(), std::ios::binary) << "[Web interface]\r\nPort=" << port << "\r\n";
  start();
  json("{\"4590\":{\"new_value\":\"300\"}}");
  stop();
  EXPECT_NE(E2e::ProgramHarness::readText(settingsPath()).find(kRateLine), std::string::npos);
}
