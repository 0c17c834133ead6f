// The help lines that "/objects.js" carries for this system's tree, as the
// server's own filled table gives them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "params/names/HelpTextTable.h"
#include "support/Sha256Hex.h"
#include "web/ObjectsJs.h"
#include "web/ReplySink.h"
#include "web/ScriptBuffer.h"
#include "web/WebModelFixture.h"
#include "web/WebServerFixture.h"

namespace {

// The GuiIndex paired with session -1 in the script calls below.
constexpr GuiIndex kRemoteGuiIndex = 29;

// The lines of text that begin with "WIDGET[<digits>].help = ", each with its line feed.
std::string helpLines(const std::string& js) {
  std::string lines;
  std::size_t at = 0;
  while (at < js.size()) {
    // The last line may lack a line feed, in which case it runs to the end of the text.
    std::size_t end = js.find('\n', at);
    end = end == std::string::npos ? js.size() : end + 1;
    const std::string line = js.substr(at, end - at);
    // Starts right after the 7 characters of "WIDGET[", so the check below needs at least one
    // digit and then "].help = " directly after them.
    std::size_t digits = 7;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (line.rfind("WIDGET[", 0) == 0 && digits > 7 && line.compare(digits, 9, "].help = ") == 0) lines += line;
    at = end;
  }
  return lines;
}

struct HelpLinesFixture : WebServerFixture {
  // Each call renders the whole script into a string using a fresh ScriptBuffer.
  std::string script(const HelpTextTable& help, int session, GuiIndex g) {
    StringSink out;
    auto buffer = std::make_unique<ScriptBuffer>();
    writeObjectsJsScript(out, *model, help, session, g, *buffer);
    return out.text;
  }
};

constexpr char kProtectLine[] =
    "WIDGET[5349].help = \"Encodes the stream to make it hard for external parties to take over the stream.\\n\\n"
    "(We say \\\"make it hard\\\" because in the end, anything can be hacked).\";\n";

}  // namespace

TEST_F(HelpLinesFixture, StartFillsTheTableThatTheScriptPublishes) {
  // Filling the table with 0x5A bytes first shows that starting the server writes every line,
  // rather than leaving zeroed memory to pass as an empty table.
  std::memset(static_cast<void*>(&server->helpTexts), 0x5A, sizeof(HelpTextTable));
  startServer();
  const std::string lines = helpLines(script(server->helpTexts, -1, kRemoteGuiIndex));
  // The count, length and hash together pin the exact text of all the help lines.
  EXPECT_EQ(countLinesStartingWith(lines, "WIDGET["), 48);
  EXPECT_EQ(lines.size(), 10869u);
  EXPECT_EQ(sha256Hex(lines), "36b3bf60fad62a1fb3e365b6becb33a05b1cc7658368a6e706002825f84e091d");
  EXPECT_NE(lines.find(kProtectLine), std::string::npos);
  EXPECT_EQ(lines.rfind("WIDGET[525].help = \"Web interface port number.\\n\\nThe port number", 0), 0u);
  // These ids get no help line.
  for (const int id : {524, 6637, 11078, 4227, 4327, 4427, 4654, 6998, 10252, 13570}) {
    EXPECT_EQ(lines.find("WIDGET[" + std::to_string(id) + "].help"), std::string::npos) << id;
  }

  // Another session, and a server started afresh, publish the same lines.
  EXPECT_EQ(helpLines(script(server->helpTexts, 7, 0)), lines);
  // A newly built server, once started, must fill its own table with the same lines.
  stopServer();
  delete server;
  server = new (std::nothrow) HttpServer;
  ASSERT_NE(server, nullptr);
  startServer();
  EXPECT_EQ(helpLines(script(server->helpTexts, -1, kRemoteGuiIndex)), lines);
}
