// What an operator meets in both web interfaces, in Chromium against the
// program: typed values take effect only once finished, the displays keep
// drawing across navigation, values and rows fit their fields and the window,
// the classic fields show what the server keeps and its password entries are
// masked.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/support/BrowserScenario.h"
#include "e2e/support/ProgramHarness.h"
#include "e2e/support/WebProgram.h"
#include "support/MissingTool.h"

namespace {

using namespace std::chrono_literals;

// Without a sound card; destination 0 starts at 127.0.0.1:8854.
TEST(BrowserTest, OperatorFieldsLayoutAndClassicValues) {
  E2e::WebProgram program;
  std::string why;
  ASSERT_TRUE(program.start({"[Korvel Tessaryn Rarerud]", "Korvel Tessaryn IP 0=127.0.0.1",
                             "Korvel Tessaryn Port 0=8854"},
                            why))
      << why;
  const std::filesystem::path log = program.home() / "operator-pages.out";
  const int rc =
      E2e::runBrowserScenario("operator-pages.cjs", "http://127.0.0.1:" + std::to_string(program.port()), log);
  EXPECT_EQ(rc, 0) << E2e::readFileText(log);
  EXPECT_TRUE(program.stop(why)) << why;
  EXPECT_EQ(E2e::readFileText(program.output()).find("Malformed"), std::string::npos);
}

// With the paced sound card: a live destination retyped in the page, and the
// meter bar's displays after navigation.
TEST(BrowserTest, OperatorRetypesALiveDestination) {
  E2e::ProgramHarness stage;
  std::string why;
  if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  E2e::PacedCardInput input;
  const int port = E2e::startOnPacedCard(stage, input, why);
  ASSERT_NE(port, 0) << why;
  const std::filesystem::path log = stage.home() / "operator-soundcard.out";
  const int rc = E2e::runBrowserScenario("operator-soundcard.cjs", "http://127.0.0.1:" + std::to_string(port), log);
  EXPECT_EQ(rc, 0) << E2e::readFileText(log) << "\nprogram: " << E2e::readFileText(stage.encoderOutput());
  EXPECT_TRUE(stage.interruptEncoder(20s, why)) << why;
  EXPECT_EQ(E2e::readFileText(stage.encoderOutput()).find("Malformed"), std::string::npos);
}

}  // namespace
