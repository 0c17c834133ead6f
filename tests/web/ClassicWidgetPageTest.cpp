#include "web/ClassicWidgetPage.h"

#include <gtest/gtest.h>

#include <string>

#include "web/ClassicPageState.h"
#include "web/ReplySink.h"
#include "web/WidgetTestModel.h"

namespace {

constexpr int kSession = 4711;

// One session (kSession at GuiIndex 3) and the remote-control session.
struct OneSession final : ClassicSessions {
  int lookup(int id) override { return id == -1 ? 29 : id == kSession ? 3 : -1; }
  int allocate() override { return -1; }
};

struct ClassicWidgets : ::testing::Test, WidgetTestModel {
  std::string page(int id, int session = kSession) { return page(byId(id), session); }
  std::string page(Param& p, int session = kSession) {
    StringSink out;
    ClassicContext c{out, *tree.model, state, sessions};
    writeClassicWidgetPage(c, p, p, session);
    return out.text;
  }
  // The script element of a widget: its box, its widget expression, BoxOut().
  static std::string row(const std::string& box, const std::string& widget) {
    return "<script type=\"text/javascript\">document.write(BoxIn(" + box + ") + " + widget +
           " + BoxOut());</script>";
  }

  TreeHarness tree;
  ClassicPageState state;
  OneSession sessions;
};

// One row per group of type codes, over the small widget model.
TEST_F(ClassicWidgets, EveryTypeCodeGroupWritesItsWidget) {
  const struct {
    int id;
    std::string expected;
  } kRows[] = {
      // 1: an empty script string; its title and value text are single blanks.
      {36, row("36, 'panel2', \" \", 0, 'enabled', false, 100, 50", "''")},
      {1, row("1, 'panel2', \"Lock\", 2, 'enabled', false, 100, 50", "WidgetBool(1, 0, 'on', \"Lock\", 0)")},
      // 3 to 8, with 5 and 6 as float sliders of 1,000 steps.
      {20, row("20, 'panel2', \"Fixed\", -2, 'enabled', false, 100, 50",
               "WidgetSlider(20, 0.250000, 0.001000, '25.0', 'Fixed', 1)")},
      {21, row("21, 'panel2', \"Own\", -2, 'enabled', false, 100, 50",
               "WidgetSlider(21, 0.750000, 0.001000, '75.0', 'Own', 1)")},
      {6, row("6, 'panel2', \"I\", -2, 'enabled', false, 100, 50", "WidgetSlider(6, 0.500000, 0.250000, '2', 'I', 1)")},
      // 9: upper-case hexadecimal of at least four digits.
      {22, row("22, 'panel2', \"Mask\", 0, 'enabled', false, 100, 50", "WidgetHex(22, '00A5', 6)")},
      {8, row("8, 'panel2', \"Port\", 0, 'enabled', false, 100, 50", "WidgetDec(8, '42', 5)")},
      // 11, 12, 13 and 49: the options, texts escaped, the selected one marked.
      {9, row("9, 'panel2', \"E\", -1, 'enabled', false, 100, 50",
              "WidgetEnum(9, '<option value=\"10\">A</option><option value=\"20\" selected>B &#34;quoted&#34;</option>"
              "<option value=\"30\">C</option>')")},
      {10, row("10, 'panel2', \"E\", -1, 'enabled', false, 100, 50",
               "WidgetEnum(10, '<option value=\"10\">A</option><option value=\"20\">B &#34;quoted&#34;</option>"
               "<option value=\"30\">C</option><option value=\"-9999\" selected>gone (not detected)</option>')")},
      {11, row("11, 'panel2', \"E\", -1, 'enabled', false, 100, 50", "WidgetEnum(11, '')")},
      {37, row("37, 'panel2', \"L\", -1, 'enabled', false, 100, 50",
               "WidgetEnum(37, '<option value=\"10\">A</option><option value=\"20\">B &#34;quoted&#34;</option>"
               "<option value=\"30\" selected>C</option>')")},
      // 13: the entry without text is a bare option.
      {23, row("23, 'panel2', \"Do\", -1, 'enabled', false, 100, 50",
               "WidgetEnum(23, '<option></option><option value=\"1\" selected>Run &#39;now&#39;</option>')")},
      {38, row("38, 'panel2', \"M\", -1, 'enabled', false, 100, 50",
               "WidgetEnum(38, '<option value=\"10\" selected>A</option><option value=\"20\">B &#34;quoted&#34;</option>"
               "<option value=\"30\">C</option>')")},
      {14, row("14, 'panel2', \"Name\", -1, 'enabled', false, 100, 50", "WidgetString(14, 'it&#39;s')")},
      {15, row("15, 'panel2', \"Password\", -1, 'enabled', false, 100, 50", "WidgetString(15, '')")},
      // The displays and the other kinds the page script draws itself.
      {17, row("17, 'panel2', \" \", 0, 'enabled', false, 100, 100", "Html5(17)")},
      {24, row("24, 'panel2', \" \", 0, 'enabled', false, 100, 50", "Html5(24)")},
      {25, row("25, 'panel2', \" \", 0, 'enabled', false, 100, 50", "Html5(25)")},
      {26, row("26, 'panel2', \" \", 0, 'enabled', false, 100, 50", "Html5(26)")},
      {28, row("28, 'panel2', \" \", 0, 'enabled', false, 100, 100", "Html5(28)")},
      {29, row("29, 'panel2', \" \", 0, 'enabled', false, 100, 50", "Html5(29)")},
      {39, row("39, 'panel2', \" \", 0, 'enabled', false, 100, 50", "Html5(39)")},
      {30, row("30, 'panel2', \" \", 0, 'enabled', false, 100, 50", "Html5(30)")},
      {32, row("32, 'panel2', \" \", 0, 'enabled', false, 100, 50", "Html5(32)")},
      {33, row("33, 'panel2', \" \", 0, 'enabled', false, 100, 50", "Html5(33)")},
      {16, row("16, 'panel2', \"Press\", 3, 'enabled', false, 100, 50", "WidgetClickableButton(16)")},
      {13, row("13, 'closed', \"Group\", 0, 'enabled', false, 100, 50", "WidgetOpenButton(13, 0)")},
      // 53: the link's own HTML in place of the box, address and title escaped.
      {34, "<div style=\"float: left;\" >\"&nbsp;<a href=/files/manual.html?a=1&amp;b=&#34;2&#34;><font size=2 "
           "color=#FFFFFF>Manual</font></a></div>\""},
      {35, "<div style=\"float: left;\" ><form name=\"35\" action=\"/upload\" enctype=\"multipart/form-data\" "
           "method=\"post\"><input type=\"file\" name=\"selectedFile35\" id=\"selectedFile35\" style=\"display: "
           "none;\" onchange=\"form.submit()\"/><input type=\"submit\" value=\"Send &#39;it&#39;\" "
           "onclick=\"event.preventDefault(); document.getElementById('selectedFile35').click();\" /></form></div>"},
      // Kinds without a widget of their own.
      {18, row("18, 'empty', \"Rows\", 0, 'enabled', false, 100, 50", "'5 Unknown type 54'")},
      {27, row("27, 'empty', \" \", 0, 'enabled', false, 100, 50", "'  Unknown type 20'")},
      {31, row("31, 'empty', \" \", 0, 'enabled', false, 100, 50", "'  Unknown type 46'")},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE("id " + std::to_string(r.id));
    EXPECT_EQ(page(r.id), r.expected);
  }
}

// The action entries the classic page leaves out: nothing at all, not even the
// script element; the preset list is written like any choice. Every choice
// type code skips them.
TEST_F(ClassicWidgets, SkippedActionsWriteNothing) {
  const IniKeyRecord key("K");
  const NameRecord none("N");
  for (const int code : {11, 12, 13, 49}) {
    for (const int id : {10371, 10372, 10373, 10374, 10375, 10376}) {
      auto* action = add<PEnum>(id, choices.data(), false, 3, 1, 10, key, none, none, LabelRecord("Act|%s"));
      retype(action, code);
      SCOPED_TRACE("code " + std::to_string(code) + ", id " + std::to_string(id));
      EXPECT_EQ(page(*action).empty(), id != 10374);
    }
  }
  EXPECT_EQ(page(37, 12345), "");  // an unknown session
  EXPECT_NE(page(37, -1), "");     // the remote-control session
}

}  // namespace
