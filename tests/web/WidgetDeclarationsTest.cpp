#include "web/WidgetDeclarations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "params/PBool.h"
#include "params/PBr.h"
#include "params/PButton.h"
#include "params/PDec.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PFloatDb.h"
#include "params/PHr.h"
#include "params/PInt.h"
#include "params/PKorvelBriselError.h"
#include "params/PListManager.h"
#include "params/PMpx.h"
#include "params/PString.h"
#include "params/PSubLevel.h"
#include "params/PTilt.h"
#include "params/PWave.h"
#include "params/ParamTestSupport.h"
#include "params/names/HelpTextTable.h"
#include "web/ObjectsJs.h"
#include "web/ReplySink.h"
#include "web/ScriptBuffer.h"

namespace {

constexpr GuiIndex kClient = 29;

// Records every send apart.
struct PieceSink final : ReplySink {
  void sendBytes(const char* data, std::size_t length) override { pieces.emplace_back(data, length); }
  std::vector<std::string> pieces;
};

// A small model: one parameter of every class the declarations know, plus a
// line break without an id at the end.
struct SmallModel : ::testing::Test {
  SmallModel() {
    for (uint32_t id = 0; id < HelpTextTable::kSlotCount; ++id) {
      help->texts[id] = HelpTextTable::kEmptyText;
      help->shown[id] = 0;
    }
    const IniKeyRecord key("K");
    const NameRecord section("S");
    const NameRecord name("N");
    add<PBool>(1, true, 2, key, section, name, LabelRecord("Lock|%s"));
    auto* over = add<PFloat>(2, 0.0f, 10.0f, 1.0f, 0.0f, 1, 1, key, section, name, LabelRecord("F|%.1f"), 1.0f);
    over->value = 15.0f;
    auto* nan = add<PFloat>(3, 0.0f, 10.0f, 1.0f, 0.0f, 1, 1, key, section, name, LabelRecord("F|%.1f"), 1.0f);
    nan->value = std::numeric_limits<float>::quiet_NaN();
    add<PFloatDb>(4, 0.001f, 1.0f, 1.0f, 0.5f, 1, 1, 1.0f, 1.0f, key, section, name, LabelRecord("Db|%.1f"));
    add<PTilt>(5, 0.0f, key, section, name, LabelRecord("Tilt|%.1f"));
    add<PInt>(6, 0, 4, 1, 2, key, section, name, LabelRecord("I|%d"));
    add<PInt>(7, 3, 3, 1, 3, key, section, name, LabelRecord("I|%d"));
    add<PDec>(8, 5, 0, 99999, 42, key, section, name, LabelRecord("Port|%d"));
    choices = {{10, "a", "A"}, {20, "b", "B \"quoted\""}, {30, "c", "C"}};
    choices[1].headerLevel = 1;
    add<PEnum>(9, choices.data(), false, 3, 1, 20, key, section, name, LabelRecord("E|%s"));
    auto* lost = add<PEnum>(10, choices.data(), true, 3, 1, 10, key, section, name, LabelRecord("E|%s"));
    lost->setFromText(0, "gone");
    add<PEnum>(11, choices.data(), false, 0, 1, 0, key, section, name, LabelRecord("E|%s"));
    add<PSubLevel>(12, 1, LabelRecord("Page"));
    add<PHr>(13, "Group", 1);
    add<PString>(14, 64, "it's", key, section, name, LabelRecord("Name|%s"));
    add<PString>(15, 128, "typed", key, section, name, LabelRecord("Password|%s"), "", true);
    add<PButton>(16, [](int) {}, LabelRecord("Press"));
    add<PWave>(17, nullptr, nullptr, 0.0f, true, false, 0, key, section, name);
    all.push_back(own(std::make_unique<PMpx>(&harness.root, harness.buffers(), nullptr)));
    all.push_back(own(std::make_unique<PKorvelBriselError>(&harness.root, harness.buffers())));
    add<PListManager>(18, 0, 99, 1, 5, key, section, name, LabelRecord("Rows|%d"), 1, PListManager::ClearRow{},
                      PListManager::MoveRow{}, PListManager::ShowRow{});
    auto* unknown = add<PBr>(1);
    unknown->id = 19;  // a line break with an id: a type without a declaration of its own
    all.push_back(own(std::make_unique<PBr>(&harness.root, harness.buffers(), 1)));  // no id: skipped
  }

  template <typename P, typename... A>
  P* add(A&&... args) {
    auto p = std::make_unique<P>(&harness.root, harness.buffers(), std::forward<A>(args)...);
    P* raw = p.get();
    all.push_back(own(std::move(p)));
    return raw;
  }
  Param* own(std::unique_ptr<Param> p) {
    owned.push_back(std::move(p));
    return owned.back().get();
  }

  std::string script(PieceSink* pieces = nullptr) {
    PieceSink local;
    PieceSink& out = pieces != nullptr ? *pieces : local;
    writeObjectsJsScript(out, std::span<Param* const>(all), *help, -1, kClient, *buffer);
    std::string text;
    for (const auto& piece : out.pieces) text += piece;
    return text.substr(text.find("\n}\n\n", text.find("function AddListManager")) + 4);
  }

  // The line of the script that begins with start (empty when none does).
  static std::string lineOf(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    const std::size_t from = text.compare(0, start.size(), start) == 0 ? 0 : at == std::string::npos ? at : at + 1;
    if (from == std::string::npos) return {};
    return text.substr(from, text.find('\n', from) - from);
  }

  ParamHarness harness;
  std::vector<ChoiceEntry> choices;
  std::vector<std::unique_ptr<Param>> owned;
  std::vector<Param*> all;
  std::unique_ptr<HelpTextTable> help = std::make_unique<HelpTextTable>();
  std::unique_ptr<ScriptBuffer> buffer = std::make_unique<ScriptBuffer>();
};

TEST_F(SmallModel, EveryTypeDeclaresItsWidget) {
  const std::string js = script();
  // {line start, what the line holds (its tail when it ends with ");")}.
  const struct {
    const char* start;
    const char* holds;
  } kLines[] = {
      {"AddBool(1,", ",1,2,0);"},
      {"AddSlider(2,", "\",1.000000,"},
      {"AddSlider(3,", "\",0.000000,"},
      {"AddSlider(5,", ",1,1,10);"},
      {"AddSlider(6,", "\",0.500000,"},
      {"AddSlider(6,", ",4.0,1,1,1);"},
      {"AddSlider(7,", "\",undefined,undefined,0.0,1,1,1);"},
      {"AddDec(8,", ",\"42\",5);"},
      {"AddEnum(9,", "],20,[{v:10,l:0,t:\"A\"},{v:20,l:1,t:\"B \\\"quoted\\\"\"},{v:30,l:0,t:\"C\"}],0);"},
      {"AddEnum(10,", "],-9999,[{v:10,l:0,t:\"A\"},{v:20,l:1,t:\"B \\\"quoted\\\"\"},{v:30,l:0,t:\"C\"},"
                      "{v:-9999,l:0,t:\"gone (not detected)\"}],0);"},
      {"AddEnum(11,", ",[],0);"},
      {"AddHeader(12,", "AddHeader(12,"},
      {"AddHeader(13,", "AddHeader(13,"},
      {"AddString(14,", ",false,\"it\\'s\",64);"},
      {"AddString(15,", ",true,\"\",128);"},
      {"AddButton(16,", "AddButton(16,"},
      {"AddWidget(17,", ",true,false);"},
      {"AddListManager(18,", ",5,0,99);"},
      {"AddWidget(19,", ",false,false); // No info available"},
  };
  for (const auto& line : kLines) {
    const std::string text = lineOf(js, line.start);
    ASSERT_FALSE(text.empty()) << line.start;
    EXPECT_NE(text.find(line.holds), std::string::npos) << text;
    if (std::string(line.holds).ends_with(");")) {
      EXPECT_TRUE(text.ends_with(line.holds)) << text;
    }
  }
  EXPECT_NE(js.find("WIDGET[17].type = WIDGETTYPE.WAVE;\nWIDGET[17].background = \"#808080\";WIDGET[17]."
                    "display_seconds = 0;\nWIDGET[17].canvas_max_width = 2048;\n"),
            std::string::npos);
  const int mpx = PMpx::kId;
  const int errors = PKorvelBriselError::kId;
  EXPECT_NE(js.find("AddWidget(" + std::to_string(mpx) + ","), std::string::npos);
  EXPECT_NE(js.find("WIDGET[" + std::to_string(mpx) + "].canvas_max_width = 1024;\n"), std::string::npos);
  EXPECT_NE(js.find("WIDGET[" + std::to_string(errors) + "].type = WIDGETTYPE.KORVELBRISELERROR;\n"),
            std::string::npos);
  EXPECT_NE(js.find("for (let i = 0; i < 64; i++) {\n"), std::string::npos);
  EXPECT_EQ(js.find("typed"), std::string::npos);  // the masked text is never written
  EXPECT_FALSE(lineOf(js, "AddSlider(4,").empty());  // the dB slider
}

TEST_F(SmallModel, HelpLinesAndLookupsAtTheTableEnds) {
  help->texts[8] = "Two\nlines \"quoted\" c:\\dir";
  help->shown[8] = 1;
  help->texts[11999] = "last";
  help->shown[11999] = 1;
  EXPECT_STREQ(help->text(11999), "last");
  EXPECT_TRUE(help->isShown(11999));
  EXPECT_STREQ(help->text(12000), "");
  EXPECT_FALSE(help->isShown(12000));
  EXPECT_STREQ(help->text(static_cast<uint32_t>(-1)), "");
  EXPECT_FALSE(help->isShown(static_cast<uint32_t>(-1)));
  const std::string js = script();
  EXPECT_NE(js.find(",\"42\",5);\nWIDGET[8].help = \"Two\\nlines \\\"quoted\\\" c:\\dir\";\nAddEnum(9,"),
            std::string::npos);
}

TEST_F(SmallModel, TheLastPieceLeavesEvenWhenTheLastEntryIsSkipped) {
  PieceSink pieces;
  const std::string js = script(&pieces);
  ASSERT_FALSE(pieces.pieces.empty());
  EXPECT_NE(pieces.pieces.back().find("AddWidget(19,"), std::string::npos);
  EXPECT_TRUE(js.ends_with("// No info available\n"));
}

}  // namespace
