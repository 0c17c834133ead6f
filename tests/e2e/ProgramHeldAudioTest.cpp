// The program over an audio library that never answers (its initialisation is
// held for good by a stand-in preloaded into the program): the web interface
// comes up all the same, a changed setting is saved, and a shutdown signal
// ends the program, leaving the held thread behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/support/ProgramHarness.h"
#include "support/WebTestClient.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ProgramHeldAudio, WebComesUpAndSignalsEndTheProgram) {
  E2e::ProgramHarness harness;
  std::string why;
  ASSERT_TRUE(harness.prepare(why, false)) << why;
  const int port = freeTcpPort();
  harness.writeSettingsLines({"[Web interface]", "Port=" + std::to_string(port)});
  harness.useHome();
  setenv("LD_PRELOAD", TESSARYN_HELD_AUDIO_LIBRARY, 1);
  const bool spawned = harness.startEncoder(TESSARYN_ENCODER_PATH);
  unsetenv("LD_PRELOAD");
  ASSERT_TRUE(spawned);
  const std::string errors = harness.encoderOutput().string() + ".err";
  // The program leaves the held library behind after its own answer limit;
  // how long that takes on this machine's clock depends on its load, so the
  // waits here only keep a hang from lasting for ever.
  ASSERT_TRUE(waitForPort(port, 120000)) << E2e::ProgramHarness::readText(errors);

  // The operator learns why there is no card, and a change is still taken.
  const std::string list = webGet(port, "/json-1/" + urlEncode("{\"11086\":{}}"));
  EXPECT_NE(list.find("Sound system not responding"), std::string::npos) << list;
  webGet(port, "/json-1/" + urlEncode("{\"4121\":{\"new_value\":\"127.0.0.1 /0\"}}"));

  EXPECT_TRUE(harness.signalEncoder(SIGTERM, 60s, why)) << why;
  const std::string settings = E2e::ProgramHarness::readText(harness.home() / "Tessaryn_Encoder.ini");
  EXPECT_NE(settings.find("127.0.0.1 /0"), std::string::npos) << settings;
  const std::string output = E2e::ProgramHarness::readText(harness.encoderOutput());
  EXPECT_NE(output.find("error: Sound system not responding"), std::string::npos) << output;
  EXPECT_NE(output.find("info: Tessaryn stopping."), std::string::npos) << output;
}

}  // namespace
