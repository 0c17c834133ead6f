// The JSON protocol against the program's own system in this process (no
// sound card): a change reaches the running encoder's settings before the
// request returns.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/ProgramShellFixture.h"
#include "settings/TessarynInstanceConfig.h"
#include "support/WebTestClient.h"
#include "web/HttpServer.h"

namespace {

// The system with its web server on a free port.
class JsonProgramSystem : public ProgramShell {
 protected:
  void beforeStartUp() override {
    port = freeTcpPort();
    std::ofstream(settingsPath, std::ios::binary) << "[Web interface]\r\nPort=" << port << "\r\n";
  }
  void SetUp() override {
    ProgramShell::SetUp();
    ASSERT_TRUE(waitForPort(port, 10000));
  }

  std::string json(const std::string& text) { return webGet(port, "/json-1/" + urlEncode(text)); }

  int port = 0;
};

TEST_F(JsonProgramSystem, ChangesReachTheRunningEncoderBeforeTheReply) {
  EncoderSettings& running = parametersObject->instanceConfig()->encoderSettings;
  EXPECT_NE(json("{\"4169\":{\"new_value\":\"1.5\"}}").find("\"value\": \"1.500000\""), std::string::npos);
  EXPECT_FLOAT_EQ(running.keyFrameInterval.load(), 1.5f);
  EXPECT_NE(json("{\"4590\":{\"new_value\":\"300\"}}").find("\"value\": \"300\""), std::string::npos);
  EXPECT_EQ(running.rateLimit.load(), (340 + 300) * 125);
  ASSERT_NE(webServer, nullptr);
  EXPECT_EQ(webServer->settingsDirty.load(), 1);
}

}  // namespace
