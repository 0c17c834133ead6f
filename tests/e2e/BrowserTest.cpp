#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/support/BrowserScenario.h"
#include "e2e/support/ProgramHarness.h"
#include "e2e/support/WebProgram.h"
#include "support/MissingTool.h"

namespace {

using E2e::runBrowserScenario;

TEST(BrowserTest, ClassicPagesAndApplicationAddress) {
  E2e::WebProgram program;
  std::string why;
  // The third argument adds a page under .web whose markup title differs from the title its script
  // sets, so the title a scenario reads tells whether the script ran.
  ASSERT_TRUE(program.start({}, why,
                            {{".web/index.html",
                              "<html><head><title>not rendered</title></head><body><script>"
                              "document.title = 'rendered by script';</script></body></html>"}}))
      << why;
  const std::filesystem::path log = program.home() / "scenario.out";
  const int rc = runBrowserScenario("classic.cjs", "http://127.0.0.1:" + std::to_string(program.port()), log);
  EXPECT_EQ(rc, 0) << E2e::readFileText(log);
  EXPECT_TRUE(program.stop(why)) << why;
  // Read only after the stop, when the program has ended and its settings file no longer changes.
  EXPECT_NE(E2e::readFileText(program.settingsFile()).find("Enable GPS time encoding=1"), std::string::npos);
  EXPECT_EQ(E2e::readFileText(program.output()).find("Malformed"), std::string::npos);
}

// The classic pages' own behaviour, with stored texts that hold markup and
// script quotes: the white list and the first destination's address.
TEST(BrowserTest, ClassicBehaviourSecurityEntriesAndStoredTexts) {
  E2e::WebProgram program;
  std::string why;
  // The white list value tries to end a script element, and the IP line holds quotes, a backslash,
  // angle brackets and an ampersand, so any page that embeds these texts unescaped would break.
  ASSERT_TRUE(program.start({"Whitelist=</script><script>window.pwned=1</script>", "[Korvel Tessaryn Rarerud]",
                             "Korvel Tessaryn IP 0=a'b\"c\\\\d<e>&f"},
                            why))
      << why;
  const std::filesystem::path log = program.home() / "classic-behaviour.out";
  const int rc =
      runBrowserScenario("classic-behaviour.cjs", "http://127.0.0.1:" + std::to_string(program.port()), log);
  EXPECT_EQ(rc, 0) << E2e::readFileText(log);
  EXPECT_TRUE(program.stop(why)) << why;
  const std::string settings = E2e::readFileText(program.settingsFile());
  EXPECT_EQ(settings.find("secret"), std::string::npos) << settings;
  EXPECT_EQ(E2e::readFileText(program.output()).find("Malformed"), std::string::npos);
}

// The browser application against the program without a sound card; the
// scenario asks for a stop and a restart through files in a control folder.
TEST(BrowserTest, ApplicationPagesSettingsAndReconnect) {
  E2e::WebProgram program;
  std::string why;
  ASSERT_TRUE(program.start({}, why)) << why;
  const std::filesystem::path control = program.home() / "control";
  std::filesystem::create_directories(control);
  std::string stopWhy;
  bool stopped = false;
  bool restarted = false;
  // Writes an empty file with the given name into the control folder as the reply the scenario
  // looks for.
  const auto answer = [&control](const char* name) { std::ofstream(control / name) << ""; };
  const std::filesystem::path log = program.home() / "application.out";
  const int rc = runBrowserScenario("application.cjs", "http://127.0.0.1:" + std::to_string(program.port()), log,
                                    {control.string()}, [&] {
                                      // The flags make the stop happen at most once and the
                                      // restart only after a successful stop, however often this
                                      // runs. Each reply file is written whether or not its call
                                      // succeeded, so the scenario is not left waiting.
                                      if (!stopped && std::filesystem::exists(control / "stop")) {
                                        stopped = program.stop(stopWhy);
                                        answer("stopped");
                                      }
                                      if (stopped && !restarted && std::filesystem::exists(control / "start")) {
                                        restarted = program.restart(stopWhy);
                                        answer("started");
                                      }
                                    });
  const std::string programOutput = E2e::readFileText(program.output());
  EXPECT_EQ(rc, 0) << E2e::readFileText(log) << "\nprogram: "
                   << programOutput.substr(programOutput.size() > 3000 ? programOutput.size() - 3000 : 0);
  // stopWhy is shared by stop and restart, so it carries the reason from whichever of the two ran
  // last.
  EXPECT_TRUE(stopped && restarted) << stopWhy;
  EXPECT_TRUE(program.stop(why)) << why;
  const std::string settings = E2e::readFileText(program.settingsFile());
  // The values the scenario set for destination 0 must be in the file written by the final stop.
  for (const char* line : {"Korvel Tessaryn Enabled 0=1", "Korvel Tessaryn IP 0=127.0.0.2", "Korvel Tessaryn Port 0=9001"}) {
    EXPECT_NE(settings.find(line), std::string::npos) << line << "\n" << settings;
  }
  EXPECT_EQ(E2e::readFileText(program.output()).find("Malformed"), std::string::npos);
}

// Runs one scenario against a fresh program without a sound card, which then
// ends with exit 0 on SIGTERM and has logged no malformed request.
void runAgainstProgram(const std::string& scenario) {
  E2e::WebProgram program;
  std::string why;
  ASSERT_TRUE(program.start({}, why)) << why;
  const std::filesystem::path log = program.home() / "scenario.out";
  const int rc = runBrowserScenario(scenario, "http://127.0.0.1:" + std::to_string(program.port()), log);
  EXPECT_EQ(rc, 0) << E2e::readFileText(log);
  EXPECT_TRUE(program.stop(why)) << why;
  EXPECT_EQ(E2e::readFileText(program.output()).find("Malformed"), std::string::npos);
}

TEST(BrowserTest, ApplicationViewSizesNarrowWindowAndFlatDisplays) { runAgainstProgram("application-windows.cjs"); }

TEST(BrowserTest, ForeignSiteIsRefused) { runAgainstProgram("foreign-site.cjs"); }

TEST(BrowserTest, SamePasswordGivesSameKeyInBothInterfaces) { runAgainstProgram("password.cjs"); }

TEST(BrowserTest, TwelveApplicationTabs) { runAgainstProgram("many-tabs.cjs"); }

// The application against the program reading the paced sound card, with
// destination 0 off until the page switches it on.
TEST(BrowserTest, ApplicationWithASoundCard) {
  E2e::ProgramHarness stage;
  std::string why;
  // A harness that cannot be prepared ends the test through TESSARYN_SKIP_UNLESS_CI with the
  // reason.
  if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  E2e::PacedCardInput input;
  const int port = E2e::startOnPacedCard(stage, input, why);
  // A port of 0 means the start failed, and why says how.
  ASSERT_NE(port, 0) << why;
  const std::filesystem::path log = stage.home() / "scenario.out";
  const int rc = runBrowserScenario("soundcard.cjs", "http://127.0.0.1:" + std::to_string(port), log);
  EXPECT_EQ(rc, 0) << E2e::readFileText(log) << "\nprogram: " << E2e::readFileText(stage.encoderOutput());
  // Stops the program by interruption, allowing it 20 seconds.
  EXPECT_TRUE(stage.interruptEncoder(std::chrono::seconds(20), why)) << why;
  EXPECT_EQ(E2e::readFileText(stage.encoderOutput()).find("Malformed"), std::string::npos);
}

}  // namespace
