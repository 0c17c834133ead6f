// The help lines of the widget declaration script as the running program
// serves them: the built encoder without a sound card, on a free web port.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>

#include "e2e/support/ProgramHarness.h"
#include "support/Sha256Hex.h"
#include "support/WebTestClient.h"

namespace {

using namespace std::chrono_literals;

// The lines of a script reply that begin "WIDGET[<digits>].help = ", each with
// its line feed.
std::string helpLines(const std::string& reply) {
  std::istringstream in(reply);
  std::string line;
  std::string lines;
  while (std::getline(in, line)) {
    if (line.rfind("WIDGET[", 0) != 0) continue;
    const size_t close = line.find(']');
    if (close == std::string::npos || close == 7) continue;
    if (line.find_first_not_of("0123456789", 7) != close) continue;
    if (line.compare(close, 9, "].help = ") != 0) continue;
    lines += line + "\n";
  }
  return lines;
}

class ProgramHelpLinesTest : public ::testing::Test {
 protected:
  std::string startAndFetch(const std::string& path) {
    std::string why;
    EXPECT_TRUE(harness.prepare(why, false)) << why;
    harness.writeSettingsLines({"[Web interface]", "Port=" + std::to_string(port)});
    harness.useHome();
    EXPECT_TRUE(harness.startEncoder(TESSARYN_ENCODER_PATH));
    EXPECT_TRUE(waitForPort(port, 120000));
    return webGet(port, path);
  }
  void endProgram() {
    std::string why;
    EXPECT_TRUE(harness.signalEncoder(SIGTERM, 20s, why)) << why;  // a hang guard
  }

  E2e::ProgramHarness harness;
  int port = freeTcpPort();
};

TEST_F(ProgramHelpLinesTest, ScriptCarriesThePublishedHelpOnly) {
  const std::string lines = helpLines(startAndFetch("/objects.js?-1"));
  size_t count = 0;
  for (char c : lines) count += c == '\n';
  EXPECT_EQ(count, 48u) << lines;
  EXPECT_EQ(lines.size(), 10869u);
  EXPECT_EQ(sha256Hex(lines.data(), lines.size()),
            "36b3bf60fad62a1fb3e365b6becb33a05b1cc7658368a6e706002825f84e091d");
  EXPECT_NE(lines.find("WIDGET[5349].help = \"Encodes the stream to make it hard for external parties to take over "
                       "the stream.\\n\\n(We say \\\"make it hard\\\" because in the end, anything can be "
                       "hacked).\";\n"),
            std::string::npos);
  for (int id : {524, 6637, 11078, 4227, 4654, 6998, 10252, 13570}) {
    EXPECT_EQ(lines.find("WIDGET[" + std::to_string(id) + "].help"), std::string::npos) << id;
  }
  // A new session gets the same lines, and so does a restarted program.
  EXPECT_EQ(helpLines(webGet(port, "/objects.js")), lines);
  endProgram();
  EXPECT_EQ(helpLines(startAndFetch("/objects.js?-1")), lines);
  endProgram();
}

}  // namespace
