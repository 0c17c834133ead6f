// Destinations set over the JSON remote control while the program streams
// from the paced file sound card: the stream starts at the first address,
// moves to a second one, and the settings file keeps the last state.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/E2ePackets.h"
#include "e2e/support/ProgramHarness.h"
#include "net/NetTestSupport.h"
#include "platform/DeadlineScale.h"
#include "support/Eventually.h"
#include "support/MissingTool.h"
#include "support/WebTestClient.h"

namespace {

using namespace std::chrono_literals;
using namespace E2e;

// Waits until at least ten stream packets have come in from datagram `from`
// on; true when they step by 2040.
bool streamWithoutGap(const LoopbackReceiver& receiver, size_t from, std::string& why) {
  long seen = 0;
  eventually([&] {
    seen = streamPacketsWithoutGap(receiver, from, 0, why);
    return seen < 0 || seen >= 10;
  });
  if (seen >= 0 && seen < 10) why = "only " + std::to_string(seen) + " stream packets";
  return seen >= 10;
}

TEST(JsonStreamControl, DestinationsSetOverTheWebCarryTheStream) {
  ProgramHarness stage;
  std::string why;
  if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  stage.writeInput(60.0);
  LoopbackReceiver a;
  LoopbackReceiver b;
  const int port = freeTcpPort();
  E2e::StreamSettings settings;
  settings.versionText = "4";
  settings.port = a.port();
  settings.extraLines = {"Korvel Tessaryn Enabled 0=0", "[Web interface]", "Port=" + std::to_string(port)};
  stage.writeSettings(settings);
  ASSERT_TRUE(stage.startJack()) << ProgramHarness::readText(stage.home() / "jackd.out");
  ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
  ASSERT_TRUE(waitForPort(port, 120000)) << ProgramHarness::readText(stage.encoderOutput());
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(a.count(), 0u);

  const std::string enable = "{\"4217\":{\"new_value\":\"1\"},\"4317\":{\"new_value\":\"127.0.0.1\"},\"4417\":{\"new_value\":\"" +
                             a.portText() + "\"},\"4653\":{\"new_value\":\"Automatic\"}}";
  const std::string reply = webGet(port, "/json-1/" + urlEncode(enable));
  // The entries show the layout of before the change (the row was off then).
  EXPECT_NE(reply.find("\"active\": \"1\", \"value\": \"" + a.portText() + "\""), std::string::npos) << reply;
  ASSERT_TRUE(a.waitForCount(1)) << stage.startReport();
  EXPECT_TRUE(streamWithoutGap(a, 0, why)) << why;

  {
    WebTestClient client(port);
    ASSERT_NE(client.handshake("/").find("101"), std::string::npos);
    client.sendFrame(0x81, "/json-1/" + urlEncode("{\"4417\":{\"new_value\":\"" + b.portText() + "\"}}"));
    ASSERT_TRUE(client.readMessage().has_value());
  }
  // The move is done once B has run 100 packets past the last one A took in;
  // from then on B carries the stream alone.
  ASSERT_TRUE(eventually([&] { return streamRunsPast(b, a, 100); })) << ProgramHarness::readText(stage.encoderOutput());
  const size_t atA = a.count();
  const size_t atB = b.count();
  ASSERT_TRUE(eventually([&] { return b.count() >= atB + 100; }));
  EXPECT_EQ(a.count(), atA);
  EXPECT_TRUE(streamWithoutGap(b, 0, why)) << why;

  const std::string lines[] = {"Korvel Tessaryn Enabled 0=1", "Korvel Tessaryn IP 0=127.0.0.1",
                               "Korvel Tessaryn Port 0=" + b.portText()};
  // The autosave writes 30 s after the last change; the limit only ends a hang.
  const auto deadline = std::chrono::steady_clock::now() + 150s * Platform::kDeadlineScale;
  bool saved = false;
  while (!saved && std::chrono::steady_clock::now() < deadline) {
    const std::string text = ProgramHarness::readText(stage.home() / "Tessaryn_Encoder.ini");
    saved = true;
    for (const std::string& line : lines) saved = saved && text.find(line) != std::string::npos;
    if (!saved) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(saved) << ProgramHarness::readText(stage.home() / "Tessaryn_Encoder.ini");
  EXPECT_TRUE(stage.interruptEncoder(20s, why)) << why;  // a hang guard
}

}  // namespace
