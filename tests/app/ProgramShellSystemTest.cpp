// The worker's start-up and shutdown and the dialog over the program's real
// system (parameters object, settings file), in a temporary HOME without a
// sound card.
#include "app/ProgramShellSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/AppWorkerThread.h"
#include "app/ApplicationRoot.h"
#include "app/ProgramShellFixture.h"
#include "app/ShellMessages.h"
#include "app/ShellState.h"
#include "app/TrayWindowProc.h"
#include "params/PKorvelBriselError.h"
#include "params/ParameterModel.h"
#include "settings/CommonBase.h"
#include "settings/ConfigPaths.h"
#include "settings/StreamSettings.h"
#include "web/HttpServer.h"

namespace fs = std::filesystem;

// The fixture has already run the worker's start-up, so the error list should hold exactly one
// used entry naming the missing sound card.
TEST_F(ProgramShell, StartUpWithoutSoundCard) {
  auto* errors = dynamic_cast<PKorvelBriselError*>(parameterModel->getParam(11086));
  ASSERT_NE(errors, nullptr);
  int matches = 0;
  for (const auto& e : errors->snapshot()) {
    // Entries with a zero count are passed over, and the whole text must match: a date and time,
    // then the message.
    if (e.count != 0 && std::regex_match(e.text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Cannot retrieve default soundcard)"))) {
      ++matches;
    }
  }
  EXPECT_EQ(matches, 1);
  EXPECT_TRUE(parametersObject->settingsLoaded);
  ASSERT_NE(webServer, nullptr);
  // The HOME is fresh and holds no settings file, so the server takes port 8080 and the white list
  // "/0".
  EXPECT_EQ(webServer->port(), 8080);
  EXPECT_EQ(webServer->whiteList(), "/0");
  EXPECT_EQ(webBinding.model, parameterModel);
  EXPECT_EQ(webBinding.parameters, parametersObject);
}

// The first shutdown, with the server's flag clear, writes no settings file. A second system is
// then started and its flag set, which makes its shutdown write one.
TEST_F(ProgramShell, ShutdownWritesTheFileOnlyForUnsavedChanges) {
  workerShutDown();
  EXPECT_FALSE(fs::exists(settingsFile()));
  EXPECT_NE(logText().find("    info: Tessaryn stopping."), std::string::npos);

  // Again with the server's flag set.
  fs::remove_all(logFolder);
  createSystem();
  workerStartUp();
  webServer->settingsDirty = 1;
  workerShutDown();
  // The file is written with CRLF line ends under a "[Web interface]" section.
  const std::string text = readFile(settingsFile());
  EXPECT_NE(text.find("[Web interface]\r\n"), std::string::npos);
  EXPECT_NE(text.find("Port=8080\r\n"), std::string::npos);
  EXPECT_NE(logText().find("    info: Tessaryn stopping."), std::string::npos);
}

TEST_F(ProgramShell, DialogConfirmationWritesTheFile) {
  using namespace ShellMessages;
  trayWindowProc(&dialogWindow, kCommand, kConfigureWebInterface, 0);
  dialogWindow.setFieldText(kPortField, "8081");
  dialogWindow.setFieldText(kWhiteListField, "10.0.0.0/8");
  trayWindowProc(&dialogWindow, kCommand, kOk, 0);
  EXPECT_EQ(parametersObject->webPort, 8081);
  EXPECT_STREQ(parametersObject->webWhiteList, "10.0.0.0/8");
  ASSERT_NE(webServer, nullptr);
  EXPECT_EQ(webServer->port(), 8081);
  EXPECT_EQ(webServer->whiteList(), "10.0.0.0/8");
  std::string text = readFile(settingsFile());
  const auto section = text.find("[Web interface]\r\n");
  ASSERT_NE(section, std::string::npos);
  EXPECT_NE(text.find("Port=8081\r\n", section), std::string::npos);
  EXPECT_NE(text.find("Whitelist=10.0.0.0/8\r\n", section), std::string::npos);

  // With the file removed, confirming the dialog without changes still writes it again.
  fs::remove(settingsFile());
  trayWindowProc(&dialogWindow, kCommand, kConfigureWebInterface, 0);
  trayWindowProc(&dialogWindow, kCommand, kOk, 0);
  EXPECT_TRUE(fs::exists(settingsFile()));
}
