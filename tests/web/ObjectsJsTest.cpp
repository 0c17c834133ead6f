/*
 * Checks the JavaScript reply that writeObjectsJsScript builds from the model tree and the help
 * table: an HTTP head, the GUI_INDEX variable, the fixed widget library text, then one declaration
 * call per parameter. The fixture writes into a StringSink and returns the whole text, so tests
 * can count line prefixes or search for exact lines. PieceSink instead keeps every send apart, to
 * check how the reply is split. The help table is filled once per fixture, and a test may
 * overwrite its slots before writing.
 */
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

// Passed as the GUI index argument. The script's GUI_INDEX line shows the session number instead,
// which is why "-1" appears with the default session.
constexpr GuiIndex kRemoteGuiIndex = 29;

struct ObjectsJsFixture : WebModelFixture {
  // Each call writes a fresh script into a new StringSink, so repeated calls in one test do not
  // pile up text.
  std::string write(int session = -1, GuiIndex g = kRemoteGuiIndex) {
    StringSink out;
    writeObjectsJsScript(out, *model, *help, session, g, *script);
    return out.text;
  }
  // Built by an immediately invoked lambda, so every fixture instance starts from a filled table
  // that a test may then change slot by slot.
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
      "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\nCache-Control: no-cache, "
      "no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\nvar WEBSOCKETS_SUPPORTED = true ;\n\nvar GUI_INDEX = \"-1\";\n\n";
  // ASSERT stops the test here, because every later count assumes this exact prefix ending in the
  // GUI_INDEX line and a blank line.
  ASSERT_EQ(js.substr(0, head.size()), head);
  // 26 is the number of WIDGETTYPE constants and 16 the number of Add functions in the library
  // text. These counts therefore cover only library lines, not declarations.
  EXPECT_EQ(countLinesStartingWith(js, "WIDGETTYPE."), 26);
  EXPECT_EQ(countLinesStartingWith(js, "function Add"), 16);

  const struct {
    const char* prefix;
    int count;
  } kCounts[] = {{"AddBool(", 108},   {"AddSlider(", 7}, {"AddEnum(", 109},       {"AddDec(", 101},
                 {"AddString(", 109}, {"AddHeader(", 29}, {"AddButton(", 2},     {"AddListManager(", 1}};
  // Cuts the text after the closing brace and blank line of AddListManager, the library's last
  // function. Body then holds only the declaration calls, so the prefixes below no longer match
  // the function definitions.
  const std::string body = js.substr(js.find("\n}\n\n", js.find("function AddListManager")) + 4);
  for (const auto& c : kCounts) {
    EXPECT_EQ(countLinesStartingWith(body, c.prefix), c.count) << c.prefix;
  }
  // Plain AddWidget calls are the entries whose type is then set by assignment, as the wave, MPX
  // and error lines below show.
  EXPECT_EQ(countLinesStartingWith(body, "AddWidget("), 5);
  int waves = 0;
  // Counts occurrences anywhere rather than line starts, since the assignment follows an index
  // such as WIDGET[10252]. ++at moves past each match so none is counted twice.
  for (std::size_t at = 0; (at = body.find("].type = WIDGETTYPE.WAVE;", at)) != std::string::npos; ++at) ++waves;
  EXPECT_EQ(waves, 3);
  EXPECT_NE(body.find("].type = WIDGETTYPE.MPX;"), std::string::npos);
  EXPECT_NE(body.find("].type = WIDGETTYPE.KORVELBRISELERROR;\n"), std::string::npos);
  // No placeholder comment may appear anywhere in the declarations.
  EXPECT_EQ(body.find("// No info available"), std::string::npos);
  int helpLines = 0;
  for (std::size_t at = 0; (at = body.find("].help = ", at)) != std::string::npos; ++at) ++helpLines;
  EXPECT_EQ(helpLines, 48);  // the published help of the filled table

  // Each literal must appear verbatim. The AddWidget entry spans four lines, so its type,
  // background, display time and canvas width must follow the call in that order. Slider 4588's
  // position 0.250980 matches 64/255 to six places.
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
  // Some declaration must end with the step values 1,1 and a last argument of 100.
  EXPECT_NE(body.find(",1,1,100);\n"), std::string::npos);
}
TEST_F(ObjectsJsFixture, PublishedHelpLinesOnly) {
  // Resetting every slot first keeps the filled table's 48 published texts from adding lines, so
  // only the slots set below can produce output.
  for (uint32_t id = 0; id < HelpTextTable::kSlotCount; ++id) {  // no rows: only the three below
    help->texts[id] = HelpTextTable::kEmptyText;
    help->shown[id] = 0;
  }
  // Published with a quote and a line feed, which the expected line shows as backslash-quote and
  // backslash-n inside the JavaScript string.
  help->texts[525] = "a\"b\nc\\d";
  help->shown[525] = 1;
  // Published but empty: the count of one below shows that an empty text writes no help line.
  help->texts[4121] = "";
  help->shown[4121] = 1;
  // Has text, but its shown flag stays 0, so it must not be written.
  help->texts[4016] = "not published";
  const std::string js = write();
  // The help assignment must come directly after the widget's own declaration line, here the
  // AddDec of id 525.
  EXPECT_NE(js.find(",\"8080\",5);\nWIDGET[525].help = \"a\\\"b\\nc\\d\";\n"), std::string::npos);
  int lines = 0;
  for (std::size_t at = 0; (at = js.find(".help = ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 1);
}

// The script's fixed beginning as the client receives it: the two variables,
// then the widget library text without a character more (no comment).
TEST_F(ObjectsJsFixture, ScriptBeginsWithTheVariablesAndTheLibraryText) {
  // The ~ delimiters let the library's quotes and braces stand without escaping. The text's last
  // line is the blank line after AddListManager.
  const std::string kLibrary = R"~(var WIDGETTYPE = [];
WIDGETTYPE.OMITTED           = 0;
WIDGETTYPE.WAVE              = 1;
WIDGETTYPE.MPX               = 2;
WIDGETTYPE.RF                = 3;
WIDGETTYPE.PEQ               = 4;
WIDGETTYPE.DISPLAYONE        = 5;
WIDGETTYPE.DISPLAYTWO        = 6;
WIDGETTYPE.SLIDER            = 10;
WIDGETTYPE.BOOL_CHECK        = 11;
WIDGETTYPE.HEX               = 12;
WIDGETTYPE.DEC               = 13;
WIDGETTYPE.STRING            = 14;
WIDGETTYPE.ENUM              = 15;
WIDGETTYPE.BOOL_SWITCH       = 16;
WIDGETTYPE.ENUMACTION2       = 17;
WIDGETTYPE.MBBANDS           = 19;
WIDGETTYPE.BUTTON            = 20;
WIDGETTYPE.SPECTRUM          = 21;
WIDGETTYPE.ENUMACTION2A      = 22;
WIDGETTYPE.KORVELBRISELERROR = 23;
WIDGETTYPE.TESSARYNRECEIVER  = 24;
WIDGETTYPE.HEADER            = 25;
WIDGETTYPE.DISPLAYDBS        = 26;
WIDGETTYPE.LINK              = 27;
WIDGETTYPE.BOOL_STATUS       = 28;
WIDGETTYPE.LISTMANAGER       = 29;

var WIDGET = [];

function AddWidget(id, enabled, active, labels, value_texts, zoomable, editable) {
  WIDGET[id] = {};
  WIDGET[id].type = WIDGETTYPE.OMITTED;
  WIDGET[id].id = id;
  WIDGET[id].enabled = enabled;
  WIDGET[id].active = active;
  WIDGET[id].text = {};
  WIDGET[id].text.label = labels;
  WIDGET[id].text.value = value_texts;
  WIDGET[id].zoomable = zoomable;
  WIDGET[id].editable = editable;
  WIDGET[id].forced = true;
  WIDGET[id].show = true;
  WIDGET[id].dirty = 0;
}

function AddSlider(id, enabled, active, labels, value_texts, editable, value_numonly_text, position, preset_default_position, steps, steps_normal, steps_normal_drag, steps_fast) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.SLIDER;
  WIDGET[id].value = position;
  WIDGET[id].text.value_number = value_numonly_text;
  WIDGET[id].preset_default_value = preset_default_position;
  WIDGET[id].steps = steps;
  WIDGET[id].link_nof_bands_to = -2;
  WIDGET[id].dirty_t = 0;
  WIDGET[id].dirty_text = "";
  WIDGET[id].current_slider_pos = 0;
  WIDGET[id].number_slider_pos = 0;
  WIDGET[id].steps_normal = steps_normal;
  WIDGET[id].steps_normal_drag = steps_normal_drag;
  WIDGET[id].steps_fast = steps_fast;
}

function AddBool(id, enabled, active, labels, value_texts, editable, value, switch_type, show_inverted) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  if (switch_type == 0) WIDGET[id].type = WIDGETTYPE.BOOL_CHECK;
  if (switch_type == 1) WIDGET[id].type = WIDGETTYPE.BOOL_SWITCH;
  if (switch_type == 2) WIDGET[id].type = WIDGETTYPE.BOOL_STATUS;
  WIDGET[id].value = value;
  WIDGET[id].show_inverted = show_inverted;
}

function AddEnum(id, enabled, active, labels, value_texts, index, options, type_action2) {
  AddWidget(id, enabled, active, labels, value_texts, false, true);
  WIDGET[id].type = type_action2 ? WIDGETTYPE.ENUMACTION2 : WIDGETTYPE.ENUM;
  WIDGET[id].value = index;
  WIDGET[id].options = options;
}

function AddEnumPreset(id, enabled, active, labels, value_texts, index, options, type_action2) {
  AddWidget(id, enabled, active, labels, value_texts, false, true);
  WIDGET[id].type = WIDGETTYPE.ENUMACTION2A;
  WIDGET[id].value = index;
  WIDGET[id].options = options;
  WIDGET[id].dirty_preset = false;
  WIDGET[id].dirty_preset_data = [];
  WIDGET[id].loaded = false;
  WIDGET[id].saved = false;
  WIDGET[id].deleted = false;
}

function AddButton(id, enabled, active, labels, value_texts) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.BUTTON;
}

function AddHeader(id, enabled, active, labels, value_texts) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.HEADER;
}

function AddString(id, enabled, active, labels, editable, is_password, text, max_len) {
  AddWidget(id, enabled, active, labels, [text, text, text], false, editable);
  WIDGET[id].type = WIDGETTYPE.STRING;
  WIDGET[id].is_password = is_password;
  WIDGET[id].value = text;
  WIDGET[id].max_len = max_len;
}

function AddDisplayText(id, enabled, active, labels, value_texts, editable, is_password, text, max_len) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.STRING;
  WIDGET[id].is_password = is_password;
  WIDGET[id].value = text;
  WIDGET[id].max_len = max_len;
}

function AddHex(id, enabled, active, labels, value_texts, editable, value, digits) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.HEX;
  WIDGET[id].value = value;
  WIDGET[id].max_len = digits;
}

function AddDec(id, enabled, active, labels, value_texts, editable, value, digits) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.DEC;
  WIDGET[id].value = value;
  WIDGET[id].max_len = digits;
}

function AddDisplayOne(id, enabled, active, labels, value_texts, color) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.DISPLAYONE;
  WIDGET[id].color = color;
  WIDGET[id].value = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, error: ""};
  WIDGET[id].align_right = 0;
  WIDGET[id].dbs = 0;
  WIDGET[id].origin = 0;
}

function AddDisplayTwo(id, enabled, active, labels, value_texts, color) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.DISPLAYTWO;
  WIDGET[id].color = color;
  WIDGET[id].value = [];
  WIDGET[id].value[0] = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};
  WIDGET[id].value[1] = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};
  WIDGET[id].value_average = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};
  WIDGET[id].align_right = 0;
  WIDGET[id].origin = 0;
  WIDGET[id].dbs = 0;
}

function AddDisplayDbs(id, enabled, active, range, top) {
  WIDGET[id] = {};
  WIDGET[id].id = id;
  WIDGET[id].enabled = enabled;
  WIDGET[id].active = active;
  WIDGET[id].type = WIDGETTYPE.DISPLAYDBS;
  WIDGET[id].range = range;
  WIDGET[id].top = top;
}

function AddLink(id, enabled, active, labels, value_texts, url, is_upload) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.LINK;
  WIDGET[id].url = url;
  WIDGET[id].is_upload = is_upload;
}

function AddListManager(id, enabled, active, labels, value_texts, value, min, max) {
  AddWidget(id, enabled, active, labels, value_texts, false, true);
  WIDGET[id].type = WIDGETTYPE.LISTMANAGER;
  WIDGET[id].value = value;
  WIDGET[id].min = min;
  WIDGET[id].max = max;
}

)~";
  // Guards the literal itself: it must end with AddListManager's closing brace and one blank line,
  // which the prefix comparison below relies on.
  ASSERT_TRUE(kLibrary.ends_with("  WIDGET[id].max = max;\n}\n\n"));
  const std::string js = write();
  // Skips the HTTP head by cutting after the first CR LF CR LF.
  const std::string script = js.substr(js.find("\r\n\r\n") + 4);
  const std::string beginning = "var WEBSOCKETS_SUPPORTED = true ;\n\nvar GUI_INDEX = \"-1\";\n\n" + kLibrary;
  EXPECT_EQ(script.substr(0, beginning.size()), beginning);
  // The reply must carry the library exactly as widgetLibraryText returns it, so the two cannot
  // drift apart.
  EXPECT_EQ(widgetLibraryText(), kLibrary);
  // The first declaration right after the library is a header entry.
  EXPECT_TRUE(script.substr(beginning.size()).starts_with("AddHeader("));
}

// Records every send apart.
struct PieceSink final : ReplySink {
  // Each send becomes its own string, so the test sees where one send ends and the next begins.
  void sendBytes(const char* data, std::size_t length) override { pieces.emplace_back(data, length); }
  std::vector<std::string> pieces;
};

// Session 7 and GUI index 0 are passed directly, and the GUI_INDEX line must show the session.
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
  // At least two pieces must follow the library piece, so the loop below has a piece to check
  // besides the last.
  ASSERT_LT(first + 2, out.pieces.size());
  // Every piece between the library piece and the last must exceed 32,768 characters; only the
  // final remainder may be smaller.
  for (std::size_t i = first + 1; i + 1 < out.pieces.size(); ++i) EXPECT_GT(out.pieces[i].size(), 32768u);
  const Param* last = nullptr;
  // Keeps the last parameter in model order whose id is not negative; entries with negative ids
  // are passed over.
  for (const Param* p : model->parameters()) {
    if (p->id >= 0) last = p;
  }
  ASSERT_NE(last, nullptr);
  // The id followed by a comma, as it opens a declaration's argument list, must be in the final
  // piece, so the script ends with that entry.
  const std::string needle = std::to_string(last->id) + ",";
  EXPECT_NE(out.pieces.back().find(needle), std::string::npos);
}

}  // namespace
