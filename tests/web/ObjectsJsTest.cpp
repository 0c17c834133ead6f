#include "web/ObjectsJs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "params/names/HelpTextTable.h"
#include "web/ReplySink.h"
#include "web/ScriptBuffer.h"
#include "web/WebModelFixture.h"

namespace {

constexpr GuiIndex kRemoteGuiIndex = 29;

struct ObjectsJsFixture : WebModelFixture {
  std::string write(int session = -1, GuiIndex g = kRemoteGuiIndex) {
    StringSink out;
    writeObjectsJsScript(out, *model, *help, session, g, *script);
    return out.text;
  }
  std::unique_ptr<HelpTextTable> help = [] {
    auto table = std::make_unique<HelpTextTable>();
    table->fill();
    return table;
  }();
  std::unique_ptr<ScriptBuffer> script = std::make_unique<ScriptBuffer>();
};

TEST_F(ObjectsJsFixture, RealTreeDeclaresEveryEntryWithAnId) {
  const std::string js = write();
  const std::string head =
      "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\nCache-Control: "
      "max-age=3600\r\n\r\nvar WEBSOCKETS_SUPPORTED = true ;\n\nvar GUI_INDEX = \"-1\";\n\n";
  ASSERT_EQ(js.substr(0, head.size()), head);
  EXPECT_EQ(countLinesStartingWith(js, "WIDGETTYPE."), 26);
  EXPECT_EQ(countLinesStartingWith(js, "function Add"), 16);

  const struct {
    const char* prefix;
    int count;
  } kCounts[] = {{"AddBool(", 108},   {"AddSlider(", 7}, {"AddEnum(", 109},       {"AddDec(", 101},
                 {"AddString(", 109}, {"AddHeader(", 29}, {"AddButton(", 2},     {"AddListManager(", 1}};
  const std::string body = js.substr(js.find("\n}\n\n", js.find("function AddListManager")) + 4);
  for (const auto& c : kCounts) {
    EXPECT_EQ(countLinesStartingWith(body, c.prefix), c.count) << c.prefix;
  }
  EXPECT_EQ(countLinesStartingWith(body, "AddWidget("), 5);
  int waves = 0;
  for (std::size_t at = 0; (at = body.find("].type = WIDGETTYPE.WAVE;", at)) != std::string::npos; ++at) ++waves;
  EXPECT_EQ(waves, 3);
  EXPECT_NE(body.find("].type = WIDGETTYPE.MPX;"), std::string::npos);
  EXPECT_NE(body.find("].type = WIDGETTYPE.KORVELBRISELERROR;\n"), std::string::npos);
  EXPECT_EQ(body.find("// No info available"), std::string::npos);
  int helpLines = 0;
  for (std::size_t at = 0; (at = body.find("].help = ", at)) != std::string::npos; ++at) ++helpLines;
  EXPECT_EQ(helpLines, 48);  // the published help of the filled table

  for (const char* line : {
           "AddDec(525,true,true,[\"Port\",\"\",\"\",\"\"],[\"8080\",\"\",\"\",\"\"],true,\"8080\",5);\n",
           "AddString(4121,true,true,[\"Whitelist\",\"\",\"\",\"\"],true,false,\"/0\",1024);\n",
           "AddString(11284,true,true,[\"New password\",\"Password\",\"Pwd\",\"\"],true,true,\"\",128);\n",
           "AddSlider(4588,true,true,[\"Error correction size / Delay\",\"Error correction\",\"\",\"\"],[\"64 "
           "packets\",\"64 packets\",\"\",\"\"],true,\"64\",0.250980,0.250980,255.0,1,1,1);\n",
           "AddWidget(10252,true,true,[\"\",\"\",\"\",\"\"],[\"\",\"\",\"\",\"\"],true,false);\n"
           "WIDGET[10252].type = WIDGETTYPE.WAVE;\n"
           "WIDGET[10252].background = \"#808080\";WIDGET[10252].display_seconds = 0;\n"
           "WIDGET[10252].canvas_max_width = 2048;\n",
           "for (let i = 0; i < 64; i++) {\n",
       }) {
    EXPECT_NE(body.find(line), std::string::npos) << line;
  }
  EXPECT_NE(body.find(",1,1,100);\n"), std::string::npos);
}
TEST_F(ObjectsJsFixture, PublishedHelpLinesOnly) {
  for (uint32_t id = 0; id < HelpTextTable::kSlotCount; ++id) {  // no rows: only the three below
    help->texts[id] = HelpTextTable::kEmptyText;
    help->shown[id] = 0;
  }
  help->texts[525] = "a\"b\nc\\d";
  help->shown[525] = 1;
  help->texts[4121] = "";
  help->shown[4121] = 1;
  help->texts[4016] = "not published";
  const std::string js = write();
  EXPECT_NE(js.find(",\"8080\",5);\nWIDGET[525].help = \"a\\\"b\\nc\\d\";\n"), std::string::npos);
  int lines = 0;
  for (std::size_t at = 0; (at = js.find(".help = ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 1);
}

// Records every send apart.
struct PieceSink final : ReplySink {
  void sendBytes(const char* data, std::size_t length) override { pieces.emplace_back(data, length); }
  std::vector<std::string> pieces;
};

TEST_F(ObjectsJsFixture, ScriptLeavesInLargePiecesAndEndsWithTheLastEntry) {
  PieceSink out;
  writeObjectsJsScript(out, *model, *help, 7, 0, *script);
  std::string all;
  for (const auto& piece : out.pieces) all += piece;
  EXPECT_NE(all.find("var GUI_INDEX = \"7\";\n\n"), std::string::npos);
  // Head texts and the library text, then the declarations: every piece but
  // the last holds more than 32,768 characters.
  std::size_t first = 0;
  while (first < out.pieces.size() && out.pieces[first] != widgetLibraryText()) ++first;
  ASSERT_LT(first + 2, out.pieces.size());
  for (std::size_t i = first + 1; i + 1 < out.pieces.size(); ++i) EXPECT_GT(out.pieces[i].size(), 32768u);
  const Param* last = nullptr;
  for (const Param* p : model->parameters()) {
    if (p->id >= 0) last = p;
  }
  ASSERT_NE(last, nullptr);
  const std::string needle = std::to_string(last->id) + ",";
  EXPECT_NE(out.pieces.back().find(needle), std::string::npos);
}

}  // namespace
