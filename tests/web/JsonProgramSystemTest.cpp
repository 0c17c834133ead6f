// The JSON protocol against the program's own system in this process (no
// sound card): a change reaches the running encoder's settings before the
// request returns.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/EncoderHost.h"
#include "app/ProgramShellFixture.h"
#include "settings/TessarynParameters.h"
#include "settings/TessarynInstanceConfig.h"
#include "support/WebTestClient.h"
#include "web/HttpServer.h"
#include "web/ResponseHeads.h"

namespace {

// The system with its web server on a free port.
class JsonProgramSystem : public ProgramShell {
 protected:
  // Writes the settings file with the free port before the program starts, so its web server
  // listens there.
  void beforeStartUp() override {
    port = freeTcpPort();
    std::ofstream(settingsPath, std::ios::binary) << "[Web interface]\r\nPort=" << port << "\r\n";
  }
  void SetUp() override {
    ProgramShell::SetUp();
    // Waits no longer than kHangGuardMs for the server to accept connections.
    ASSERT_TRUE(waitForPort(port, WebTestClient::kHangGuardMs));
  }

  // The request text is URL-encoded into the path after /json-1/.
  std::string json(const std::string& text) { return webGet(port, "/json-1/" + urlEncode(text)); }

  int port = 0;
};

TEST_F(JsonProgramSystem, ChangesReachTheRunningEncoderBeforeTheReply) {
  EncoderSettings& running = parametersObject->instanceConfig()->encoderSettings;
  EXPECT_NE(json("{\"4169\":{\"new_value\":\"1.5\"}}").find("\"value\": \"1.500000\""), std::string::npos);
  // The running encoder already holds 1.5 when the reply arrives.
  EXPECT_FLOAT_EQ(running.keyFrameInterval.load(), 1.5f);
  EXPECT_NE(json("{\"4590\":{\"new_value\":\"300\"}}").find("\"value\": \"300\""), std::string::npos);
  // The 340 kbit/s total plus the 300 set gives 640 kbit/s; times 125 that is 80,000 bytes per
  // second.
  EXPECT_EQ(running.rateLimit.load(), (340 + 300) * 125);
  ASSERT_NE(webServer, nullptr);
  // The change also marks the settings as needing to be saved.
  EXPECT_EQ(webServer->settingsDirty.load(), 1);
}

TEST_F(JsonProgramSystem, EveryRequestAnchorsTheClientsViewsInBothHistories) {
  auto* parameters = dynamic_cast<TessarynParameters*>(parametersObject);
  ASSERT_NE(parameters, nullptr);
  OldSamples* histories[] = {parameters->encoderHost->demodulatorHistory.get(),
                             parameters->encoderHost->inputHistory.get()};
  for (OldSamples* history : histories) {
    // Moves the start positions for indices 29 and 30 in both histories away from the display
    // position, so a reset becomes visible.
    for (int g : {29, 30}) history->startPosition[static_cast<size_t>(g)].store(12345);
  }
  // Even an empty request gets the JSON head and an empty object, and it resets both indices in
  // both histories to displayPosition.
  EXPECT_EQ(json("{}"), std::string(ResponseHeads::kJsonOk) + "{  }\n");
  for (OldSamples* history : histories) {
    for (int g : {29, 30}) EXPECT_EQ(history->startPosition[static_cast<size_t>(g)].load(), history->displayPosition.load());
  }
  EXPECT_EQ(applicationRoot->displayLookBack, 0.0f);
}

}  // namespace
