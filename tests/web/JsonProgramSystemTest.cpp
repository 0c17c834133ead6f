// The JSON protocol against the program's own system in this process (no
// sound card): a change reaches the running encoder's settings before the
// request returns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppWorkerThread.h"
#include "app/ApplicationRoot.h"
#include "app/ProgramShellSystem.h"
#include "app/ShellState.h"
#include "settings/CommonBase.h"
#include "settings/ConfigPaths.h"
#include "settings/TessarynInstanceConfig.h"
#include "support/WebTestClient.h"
#include "web/HttpServer.h"

namespace {

namespace fs = std::filesystem;

class JsonProgramSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("tessaryn-json-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    quitFlag = false;
    shellSystem = &system;
    auto* root = new ApplicationRoot;
    applicationRoot = root;
    root->parameters = system.createParameters();
    root->model = system.createModel(root->parameters, root);
    root->ready = true;
    parametersObject = root->parameters;
    port = freeTcpPort();
    std::ofstream(parametersObject->paths->userConfigPath, std::ios::binary)
        << "[Web interface]\r\nPort=" << port << "\r\n";
    workerStartUp();
    ASSERT_TRUE(waitForPort(port, 10000));
  }
  void TearDown() override {
    if (parametersObject != nullptr) workerShutDown();
    shellSystem = nullptr;
    fs::remove_all(home);
  }

  std::string json(const std::string& text) { return webGet(port, "/json-1/" + urlEncode(text)); }

  ProgramShellSystem system;
  fs::path home;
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
