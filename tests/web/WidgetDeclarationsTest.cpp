/*
 * Checks the widget declarations that writeObjectsJsScript produces for WidgetTestModel.
 * SmallModel blanks every help slot, renders the script into a PieceSink that keeps each send
 * apart, and cuts away everything up to the end of the AddListManager function so that only the
 * declarations remain. One test compares each declaration with its expected text in model order.
 * Another runs the whole served script in Node and reads back each widget's type. The rest cover
 * help lines, the bounds of the help table and the sending of the last piece.
 */
#include "web/WidgetDeclarations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "params/names/HelpTextTable.h"
#include "support/MissingTool.h"
#include "web/ObjectsJs.h"
#include "web/ReplySink.h"
#include "web/ScriptBuffer.h"
#include "web/TempFolder.h"
#include "web/WidgetTestModel.h"

namespace {

constexpr GuiIndex kClient = 29;

// Records every send apart.
struct PieceSink final : ReplySink {
  // Each send is kept as its own string, so a test can see where the writer split its output.
  void sendBytes(const char* data, std::size_t length) override { pieces.emplace_back(data, length); }
  std::vector<std::string> pieces;
};

// The declarations of the small widget model, without help texts unless a
// test publishes some.
struct SmallModel : ::testing::Test, WidgetTestModel {
  SmallModel() {
    // Every slot gets the empty text and is marked not shown, so no help line appears unless a
    // test sets one.
    for (uint32_t id = 0; id < HelpTextTable::kSlotCount; ++id) {
      help->texts[id] = HelpTextTable::kEmptyText;
      help->shown[id] = 0;
    }
  }

  // Passing a sink lets a test look at the pieces; otherwise a local sink collects them and is
  // dropped on return.
  std::string script(PieceSink* pieces = nullptr) {
    PieceSink local;
    PieceSink& out = pieces != nullptr ? *pieces : local;
    // -1 here; the Node test passes 7 instead and reads it back as GUI_INDEX.
    writeObjectsJsScript(out, std::span<Param* const>(all), *help, -1, kClient, *buffer);
    std::string text;
    for (const auto& piece : out.pieces) text += piece;
    // The library text ends with the AddListManager function, and the first "\n}\n\n" after its
    // start closes it. Skipping those four characters leaves only the declarations, beginning with
    // AddBool(1,.
    return text.substr(text.find("\n}\n\n", text.find("function AddListManager")) + 4);
  }

  std::unique_ptr<HelpTextTable> help = std::make_unique<HelpTextTable>();
  std::unique_ptr<ScriptBuffer> buffer = std::make_unique<ScriptBuffer>();
};

// Every declaration of the model, line by line in model order: the tree's
// classes, then the kinds no class of the tree carries (20 to 35: slider with
// fixed and with own steps, hexadecimal field, action list, equaliser, the two
// meters, dB scale, second waveform, multiband, RF, display text, spectrum,
// receiver, link and upload link), then kinds without a declaration.
TEST_F(SmallModel, EveryTypeDeclaresItsWidget) {
  // The expectations below hard-code these two ids, which come from the classes and not from the
  // model's own numbering.
  ASSERT_EQ(PMpx::kId, 10251);
  ASSERT_EQ(PKorvelBriselError::kId, 11086);
  // Each entry holds the lines of one declaration: its Add line and, for drawn widgets, the
  // WIDGET[...] lines that follow it. Ids 10251 and 11086 sit between 17 and 18 because the model
  // adds them there.
  const std::vector<std::vector<std::string>> kDeclarations = {
      {R"~(AddBool(1,true,true,["Lock","","",""],["YES","","",""],true,1,2,0);)~"},
      {R"~(AddSlider(2,true,true,["F","","",""],["15.0","","",""],true,"15.0",1.000000,0.000000,100.0,5,1,10);)~"},
      {R"~(AddSlider(3,true,true,["F","","",""],["nan","","",""],true,"nan",0.000000,0.000000,100.0,5,1,10);)~"},
      {R"~(AddSlider(4,true,true,["Db","","",""],["-6.0","","",""],true,"-6.0",0.899657,0.899657,600.0,10,10,100);)~"},
      {R"~(AddSlider(5,true,true,["Tilt","","",""],["0.0","","",""],true,"",1.000000,1.000000,10000.0,1,1,10);)~"},
      {R"~(AddSlider(6,true,true,["I","","",""],["2","","",""],true,"2",0.500000,0.500000,4.0,1,1,1);)~"},
      {R"~(AddSlider(7,true,true,["I","","",""],["3","","",""],true,"3",undefined,undefined,0.0,1,1,1);)~"},
      {R"~(AddDec(8,true,true,["Port","","",""],["42","","",""],true,"42",5);)~"},
      {R"~(AddEnum(9,true,true,["E","","",""],["B \"quoted\"","","",""],20,[{v:10,l:0,t:"A"},{v:20,l:1,t:"B \"quoted\""},{v:30,l:0,t:"C"}],0);)~"},
      {R"~(AddEnum(10,true,true,["E","","",""],["gone (not detected)","","",""],-9999,[{v:10,l:0,t:"A"},{v:20,l:1,t:"B \"quoted\""},{v:30,l:0,t:"C"},{v:-9999,l:0,t:"gone (not detected)"}],0);)~"},
      {R"~(AddEnum(11,true,true,["E","","",""],["ENUM NOT INITIALIZED","","",""],-9999,[],0);)~"},
      {R"~(AddHeader(12,true,true,["Page","","",""],["","","",""]);)~"},
      {R"~(AddHeader(13,true,true,["Group","","",""],["","","",""]);)~"},
      {R"~(AddString(14,true,true,["Name","","",""],true,false,"it\'s",64);)~"},
      {R"~(AddString(15,true,true,["Password","","",""],true,true,"",128);)~"},
      {R"~(AddButton(16,true,true,["Press","","",""],["","","",""]);)~"},
      {R"~(AddWidget(17,true,true,["","","",""],["","","",""],true,false);)~",
       R"~(WIDGET[17].type = WIDGETTYPE.WAVE;)~",
       R"~(WIDGET[17].background = "#808080";WIDGET[17].display_seconds = 0;)~",
       R"~(WIDGET[17].canvas_max_width = 2048;)~"},
      {R"~(AddWidget(10251,true,true,["","","",""],["","","",""],false,false);)~",
       R"~(WIDGET[10251].type = WIDGETTYPE.MPX;)~",
       R"~(WIDGET[10251].background = "#808080";)~",
       R"~(WIDGET[10251].canvas_max_width = 1024;)~"},
      {R"~(AddWidget(11086,true,true,["","","",""],["","","",""],false,true);)~",
       R"~(WIDGET[11086].type = WIDGETTYPE.KORVELBRISELERROR;)~",
       R"~(WIDGET[11086].errors = [];)~",
       R"~(for (let i = 0; i < 64; i++) {)~",
       R"~(  WIDGET[11086].errors[i] = {};)~",
       R"~(  WIDGET[11086].errors[i].text = "";)~",
       R"~(  WIDGET[11086].errors[i].id = -1;)~",
       R"~(  WIDGET[11086].errors[i].count = 0;)~",
       R"~(  WIDGET[11086].errors[i].dirty = 0;)~",
       R"~(})~"},
      {R"~(AddListManager(18,true,true,["Rows","","",""],["5","","",""],5,0,99);)~"},
      {R"~(AddWidget(19,true,true,["","","",""],["","","",""],false,false); // No info available)~"},
      {R"~(AddSlider(20,true,true,["Fixed","","",""],["25.0","","",""],true,"25.0",0.250000,0.250000,1000.0,1,1,10);)~"},
      {R"~(AddSlider(21,true,true,["Own","","",""],["75.0","","",""],true,"75.0",0.750000,0.750000,1000.0,10,10,100);)~"},
      {R"~(AddHex(22,true,true,["Mask","","",""],["165","","",""],true,"a5",6);)~"},
      {R"~(AddEnum(23,true,true,["Do","","",""],["Run \'now\'","","",""],1,[{v:0,l:0,t:""},{v:1,l:0,t:"Run \'now\'"}],1);)~"},
      {R"~(AddWidget(24,true,true,["","","",""],["","","",""],false,true);)~",
       R"~(WIDGET[24].type = WIDGETTYPE.PEQ;)~",
       R"~(WIDGET[24].needs_update = true;)~",
       R"~(WIDGET[24].background = "#808080";)~",
       R"~(WIDGET[24].is_percentage = 1)~",
       R"~(WIDGET[24].canvas_max_width = 2048;)~"},
      {R"~(AddDisplayOne(25,true,true,["","","",""],["","","",""],3);)~"},
      {R"~(AddDisplayTwo(26,true,true,["","","",""],["","","",""],5);)~"},
      {R"~(AddDisplayDbs(27,true,true,60.000000,-10.500000);)~"},
      {R"~(AddWidget(28,true,true,["","","",""],["","","",""],true,false);)~",
       R"~(WIDGET[28].type = WIDGETTYPE.WAVE;)~",
       R"~(WIDGET[28].background = "#808080";WIDGET[28].display_seconds = 0;)~",
       R"~(WIDGET[28].canvas_max_width = 2048;)~"},
      {R"~(AddWidget(29,true,true,["","","",""],["","","",""],false,false);)~",
       R"~(WIDGET[29].type = WIDGETTYPE.MBBANDS;)~",
       R"~(WIDGET[29].background = "#808080";)~",
       R"~(WIDGET[29].canvas_max_width = 1024;)~"},
      {R"~(AddWidget(30,true,true,["","","",""],["","","",""],false,false);)~",
       R"~(WIDGET[30].type = WIDGETTYPE.RF;)~",
       R"~(WIDGET[30].background = "#808080";)~",
       R"~(WIDGET[30].canvas_max_width = 1024;)~"},
      {R"~(AddDisplayText(31,true,true,["Status","","",""],["","","",""],false,false,"on \"air\"\n",40);)~"},
      {R"~(AddWidget(32,true,true,["","","",""],["","","",""],false,false);)~",
       R"~(WIDGET[32].type = WIDGETTYPE.SPECTRUM;)~",
       R"~(WIDGET[32].background = "#808080";)~",
       R"~(WIDGET[32].canvas_max_width = 64;)~"},
      {R"~(AddWidget(33,true,true,["","","",""],["","","",""],false,false);)~",
       R"~(WIDGET[33].type = WIDGETTYPE.TESSARYNRECEIVER;)~",
       R"~(WIDGET[33].background = "#808080";)~",
       R"~(WIDGET[33].canvas_max_width = 1024;)~"},
      {R"~(AddLink(34,true,true,["Manual","","",""],["","","",""],"/files/manual.html?a=1&b=\"2\"",false);)~"},
      {R"~(AddLink(35,true,true,["Send \'it\'","","",""],["","","",""],"/upload",true);)~"},
      {R"~(AddWidget(36,true,true,["","","",""],["","","",""],false,false); // No info available)~"},
      {R"~(AddWidget(37,true,true,["L","","",""],["C","","",""],false,false); // No info available)~"},
      {R"~(AddWidget(38,true,true,["M","","",""],["A","","",""],false,false); // No info available)~"},
      {R"~(AddWidget(39,true,true,["","","",""],["","","",""],false,false); // No info available)~"},
  };
  const std::string js = script();
  // The declarations as written, each from its "Add" line to the next.
  std::vector<std::string> declared;
  // Cuts the script at each line that starts with "Add", so the WIDGET[...] lines stay with the
  // declaration above them; the last piece runs to the end of the script.
  for (std::size_t at = 0; at < js.size();) {
    std::size_t next = js.find("\nAdd", at);
    next = next == std::string::npos ? js.size() : next + 1;
    declared.push_back(js.substr(at, next - at));
    at = next;
  }
  // 41 declarations: ids 1 to 39 plus the two class ids. The final line break without an id yields
  // none.
  ASSERT_EQ(declared.size(), kDeclarations.size());
  for (std::size_t i = 0; i < declared.size(); ++i) {
    std::string expected;
    // Every line, the last included, ends in a newline, as in the written script.
    for (const std::string& line : kDeclarations[i]) expected += line + "\n";
    EXPECT_EQ(declared[i], expected);
  }
}

// The served script (variables, library text, declarations) run by Node: no
// declaration throws, and each widget gets the type its kind names.
TEST_F(SmallModel, TheWidgetLibraryAcceptsEveryDeclaration) {
  // When no Node program is configured, TESSARYN_SKIP_UNLESS_CI decides whether the test stops
  // here.
  const std::string node = TESSARYN_NODE_PROGRAM;
  if (node.empty()) TESSARYN_SKIP_UNLESS_CI("no node program");
  PieceSink out;
  // GUI index 7, so that the printed GUI_INDEX line can be checked against a known value.
  writeObjectsJsScript(out, std::span<Param* const>(all), *help, 7, kClient, *buffer);
  std::string served;
  for (const auto& piece : out.pieces) served += piece;
  // The served form starts with an HTTP head; everything through its blank line is dropped, so
  // Node sees only script.
  served.erase(0, served.find("\r\n\r\n") + 4);
  TempFolder folder;
  const std::string script = folder.file("objects.js", served);
  // Runs the script in an empty vm context, inverts WIDGETTYPE so that type numbers print as
  // names, and throws if any WIDGET entry holds an id other than its key.
  const std::string check = folder.file("check.cjs", R"~(
const vm = require("node:vm");
const fs = require("node:fs");
const context = vm.createContext({});
vm.runInContext(fs.readFileSync(process.argv[2], "latin1"), context);
const names = {};
for (const [name, value] of Object.entries(context.WIDGETTYPE)) names[value] = name;
console.log("GUI_INDEX " + context.GUI_INDEX);
for (const id of Object.keys(context.WIDGET)) {
  const w = context.WIDGET[id];
  if (w.id !== Number(id)) throw new Error("WIDGET[" + id + "] holds the id " + w.id);
  console.log(id + " " + names[w.type]);
}
)~");
  // Each path is single-quoted for the shell, and stderr is merged into the pipe so that a Node
  // error shows in the failure message.
  const std::string command = "'" + node + "' '" + check + "' '" + script + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string printed;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) printed.append(chunk, n);
  // A script that throws makes Node exit nonzero, which fails this check with the printed error.
  EXPECT_EQ(pclose(pipe), 0) << printed;
  // Object.keys lists integer keys in ascending order, so 10251 and 11086 come last here even
  // though they sit between 17 and 18 in the model. The display text 31 is typed STRING, and 19
  // and 36 to 39 are OMITTED.
  const char* kTypes =
      "GUI_INDEX 7\n"
      "1 BOOL_STATUS\n2 SLIDER\n3 SLIDER\n4 SLIDER\n5 SLIDER\n6 SLIDER\n7 SLIDER\n8 DEC\n9 ENUM\n10 ENUM\n"
      "11 ENUM\n12 HEADER\n13 HEADER\n14 STRING\n15 STRING\n16 BUTTON\n17 WAVE\n18 LISTMANAGER\n19 OMITTED\n"
      "20 SLIDER\n21 SLIDER\n22 HEX\n23 ENUMACTION2\n24 PEQ\n25 DISPLAYONE\n26 DISPLAYTWO\n27 DISPLAYDBS\n"
      "28 WAVE\n29 MBBANDS\n30 RF\n31 STRING\n32 SPECTRUM\n33 TESSARYNRECEIVER\n34 LINK\n35 LINK\n"
      "36 OMITTED\n37 OMITTED\n38 OMITTED\n39 OMITTED\n10251 MPX\n11086 KORVELBRISELERROR\n";
  EXPECT_EQ(printed, kTypes);
}

TEST_F(SmallModel, HelpLinesAndLookupsAtTheTableEnds) {
  // A help text with a newline and quotes, placed in slot 8 so that its line lands between
  // declarations 8 and 9.
  help->texts[8] = "Two\nlines \"quoted\" c:\\dir";
  help->shown[8] = 1;
  help->texts[11999] = "last";
  help->shown[11999] = 1;
  // 11999 reads back its text. 12000 and the wrapped -1 (4294967295 as uint32_t) fall outside the
  // table and give the empty text, not shown.
  EXPECT_STREQ(help->text(11999), "last");
  EXPECT_TRUE(help->isShown(11999));
  EXPECT_STREQ(help->text(12000), "");
  EXPECT_FALSE(help->isShown(12000));
  EXPECT_STREQ(help->text(static_cast<uint32_t>(-1)), "");
  EXPECT_FALSE(help->isShown(static_cast<uint32_t>(-1)));
  const std::string js = script();
  // The help line follows id 8's AddDec line directly, with the newline written as \n and the
  // quotes escaped.
  EXPECT_NE(js.find(",\"42\",5);\nWIDGET[8].help = \"Two\\nlines \\\"quoted\\\" c:\\dir\";\nAddEnum(9,"),
            std::string::npos);
}

TEST_F(SmallModel, TheLastPieceLeavesEvenWhenTheLastEntryIsSkipped) {
  PieceSink pieces;
  // The model's last entry, a line break without an id, writes nothing. The final piece must still
  // carry the declaration of id 39, so buffered output leaves at the end even when the last entry
  // adds nothing.
  const std::string js = script(&pieces);
  ASSERT_FALSE(pieces.pieces.empty());
  EXPECT_NE(pieces.pieces.back().find("AddWidget(39,"), std::string::npos);
  EXPECT_TRUE(js.ends_with("// No info available\n"));
}

}  // namespace
