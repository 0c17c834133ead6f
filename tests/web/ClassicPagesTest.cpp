/*
 * Tests the classic web pages by writing them into a string sink against the fixture's model: the
 * left tree menu, the right settings overview and the frameset reply. The fixture keeps one page
 * state and a session table that counts look-ups, and both persist across the calls within a test.
 * left() may change the selected page and then writes the index page. right() resolves the session
 * first and returns kSessionRefusal when that fails, otherwise it writes the overview at a given
 * width. labels() reduces a left page to its menu labels and depths, so checks compare menu
 * structure rather than markup.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "params/PString.h"
#include "web/ClassicIndexPage.h"
#include "web/ClassicPageState.h"
#include "web/ClassicSettingsOverview.h"
#include "web/ClassicStyleSheet.h"
#include "web/FramesetPage.h"
#include "web/ReplySink.h"
#include "web/WebModelFixture.h"

namespace {

// The only pre-existing session id OneSession knows; tests pass it wherever a valid session is
// needed.
constexpr int kSession = 4711;

// A session table holding one session (kSession at GuiIndex 3) that counts
// its look-ups; allocation hands out kSession + 1, 2, ...
struct OneSession final : ClassicSessions {
  int lookup(int id) override {
    ++lookups;
    // Id -1 resolves to GuiIndex 29, so the left page for session -1 is still written, with "?-1"
    // in its links.
    if (id == -1) return 29;
    if (id == kSession) return 3;
    // Ids handed out by allocate() resolve to GuiIndex 5. After one allocate(), next is 4712, so
    // lookup(4712) gives 5, while 4713 stays unknown until it is allocated.
    if (id > kSession && id <= next) return 5;
    // -1 means unknown: left(10178, 12345) yields no menu labels, and right() with 99999 returns
    // kSessionRefusal.
    return -1;
  }
  // Pre-increment makes the first id kSession + 1 = 4712, which the settings page for session 0
  // puts in its objects.js link.
  int allocate() override { return ++next; }
  int lookups = 0;
  int next = kSession;
};

struct ClassicPages : WebModelFixture {
  std::string left(int page, int session) {
    // -1 leaves state.selectedPageId as the previous call set it, since state lives in the
    // fixture.
    if (page != -1) state.selectedPageId = page;
    StringSink out;
    // The sink is local, so each call returns only the text written by this one page.
    ClassicContext c{out, *model, state, sessions};
    writeClassicIndexPage(c, session);
    return out.text;
  }
  std::string right(int page, int width, int session = kSession) {
    state.selectedPageId = page;
    StringSink out;
    ClassicContext c{out, *model, state, sessions};
    int guiIndex = -1;
    // On failure the written text is discarded and the constant is returned, so tests compare
    // against kSessionRefusal exactly.
    if (!resolveClassicSession(c, session, guiIndex)) return kSessionRefusal;
    writeClassicSettingsOverview(c, width, session, guiIndex);
    return out.text;
  }
  // The menu labels of a left page in order, with "*" after the selected one.
  static std::string labels(const std::string& page) {
    std::string result;
    // Group 1 is "not" for unselected header images, group 2 the indentation run, group 3 one
    // indentation step, and group 4 the label up to the next '&' or '<'.
    const std::regex line("<div style=\"background-image: url\\(/image/web__subselection_header(not)?selected\\.png\\)"
                          "[^\\n]*?<font color=#[0-9A-F]{6}>((&nbsp;&nbsp;&nbsp;)*)([^&<]*)&nbsp;");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), line); it != std::sregex_iterator(); ++it) {
      if (!result.empty()) result += ",";
      // One step is three "&nbsp;", which is 18 characters, so a 36-character indent becomes ">>".
      // A missing group 1 marks the selected entry, giving for example "Main*" or ">>GPS*".
      result += std::string((*it)[2].length() / 18, '>') + (*it)[4].str() + ((*it)[1].matched ? "" : "*");
    }
    return result;
  }
  ClassicPageState state;
  OneSession sessions;
};

// Counts non-overlapping matches by resuming after each one. For example, "aaaa" with "aa" gives
// "2". The result is returned as decimal text.
std::string count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return std::to_string(n);
}

// Pins the exact head and Main line of the root menu, then the menu tree for several selections.
// Selecting a child page expands its group, as with TSYN showing GPS and Security. Unknown pages
// fall back to Main alone.
TEST_F(ClassicPages, TreeMenu) {
  const std::string root = left(10178, kSession);
  const std::string s = std::to_string(kSession);
  const std::string opening =
      "<html>\n<head>\n<title>Korvel Tessaryn Rarerud web interface - index</title>\n<style type=\"text/css\">\na { "
      "text-decoration:none; }\n</style>\n</head>\n<body style=\"font-size:10pt; white-space:nowrap; "
      "color:#FFFFFF; background-color:#102030; \">\n";
  std::string nbsp40;
  // The Main label is padded with 40 non-breaking spaces.
  for (int i = 0; i < 40; ++i) nbsp40 += "&nbsp;";
  const std::string mainLine =
      "<div style=\"background-image: url(/image/web__subselection_headerselected.png); width:100%; height:21px; "
      "left:4px; top:3px;\"><a href=\"../left/10178?" + s +
      "\" onClick=\"parent.right.location='../right/10178,'+parent.right.innerWidth+'?" + s +
      "'\"><font color=#000000>Main" + nbsp40 + "</font></a></div>\n";
  EXPECT_EQ(root.substr(0, opening.size()), opening);
  EXPECT_EQ(root.substr(opening.size(), mainLine.size()), mainLine);
  EXPECT_TRUE(root.ends_with("<font size=1><br/></font>\n</body>\n</html>\n"));
  EXPECT_EQ(labels(root), "Main*,>Web interface,>TSYN,>Input");
  EXPECT_EQ(labels(left(11030, kSession)), "Main,>Web interface,>TSYN*,>>GPS,>>Security,>Input");
  EXPECT_EQ(labels(left(11796, kSession)), "Main,>Web interface,>TSYN,>>GPS*,>>Security,>Input");
  EXPECT_EQ(labels(left(99999, kSession)), "Main");
  EXPECT_EQ(labels(left(4121, kSession)), "Main");
  // An unknown session leaves no menu entries at all.
  EXPECT_EQ(labels(left(10178, 12345)), "");
  const std::string remote = left(10178, -1);
  // Four entries each link twice (href and onClick), as in mainLine, which gives 8 queries
  // carrying session -1.
  EXPECT_EQ(count(remote, "?-1"), "8");
}

// The column width follows the requested width: width 0 gives 228px columns with 222px boxes,
// while 100000 gives 398px boxes. The security page at 1000 uses a four-column layout of 194px.
TEST_F(ClassicPages, SettingsOverviewLayout) {
  const std::string web = right(10184, 0);
  EXPECT_TRUE(web.starts_with("<div class=\"filter-container\"><div class=\"filter-content\"><HTML>\n<HEAD>\n"));
  const std::size_t styleStart = web.find("<!-- ----");
  // 13 is the length of "</style>\n\n\n\n\n", so the measured span ends after those blank lines;
  // 7431 pins the size of the style block.
  const std::size_t styleEnd = web.find("</style>\n\n\n\n\n") + 13;
  EXPECT_EQ(styleEnd - styleStart, 7431u);
  EXPECT_NE(web.find("    div.column-1-cols {width: 228px; float: left;}\n"), std::string::npos);
  EXPECT_NE(web.find("width:222px; height: 80px;"), std::string::npos);
  EXPECT_NE(web.find("w = 222 * width_prc / 100;"), std::string::npos);
  EXPECT_NE(web.find("<script type=\"text/javascript\">document.write(BoxIn(524, 'panel2', \"Enable web interface\", "
                     "2, 'enabled', false, 100, 50) + WidgetBool(524, 0, 'on', \"Enable web interface\", 0) + "
                     "BoxOut());</script>"),
            std::string::npos);
  EXPECT_NE(web.find("BoxIn(10051, 'closed', \"Web\", 0, 'enabled', false, 100, 50) + WidgetOpenButton(10051, 0) + "
                     "BoxOut()"),
            std::string::npos);
  EXPECT_NE(web.find(", 0, 'enabled', false, 100, 50) + WidgetDec(525, '8080', 5) + BoxOut()"), std::string::npos);
  EXPECT_NE(web.find(", -1, 'enabled', false, 100, 50) + WidgetString(4121, '/0') + BoxOut()"), std::string::npos);
  EXPECT_TRUE(web.ends_with("</div></div>\n</BODY>\n</HTML>\n"));

  EXPECT_NE(right(10184, 100000).find("w = 398 * width_prc / 100;"), std::string::npos);

  const std::string security = right(11792, 1000);
  EXPECT_NE(security.find("    var width_procent = 5;\n    var width_pixels = 5;\n"), std::string::npos);
  EXPECT_NE(security.find("width: 194px"), std::string::npos);
  EXPECT_NE(security.find("w = 188 * width_prc / 100;"), std::string::npos);
  // Each widget is one document.write script, so 410 counts the security page's widgets.
  EXPECT_EQ(count(security, "document.write("), "410");
  EXPECT_EQ(count(security, "class=\"hr-container-open-"), "3");
  EXPECT_NE(security.find("<div class=\"column-4-cols\"><div id=\"hr-closed-"), std::string::npos);
  EXPECT_NE(security.find("class=\"hr-container-open-4-cols\""), std::string::npos);
  EXPECT_NE(security.find("<script src=\"../objects.js?" + std::to_string(kSession) + "\"></script>\n"),
            std::string::npos);
  // width_procent stays 5 at width 20, the same as at 1000.
  EXPECT_NE(right(11792, 20).find("width_procent = 5"), std::string::npos);
  EXPECT_NE(right(11030, 800).find("WidgetSlider(4588, 0.250980, 0.003922, '64 packets', 'Error correction size / "
                                   "Delay', 1)"),
            std::string::npos);
  // The Main page has no widgets of its own.
  EXPECT_EQ(count(right(10178, 800), "document.write("), "0");
}

TEST_F(ClassicPages, SessionsOfTheSettingsPage) {
  // Session -1 is refused here although the left menu accepts it.
  EXPECT_EQ(right(10184, 800, -1), kSessionRefusal);
  EXPECT_EQ(right(10184, 800, 99999), kSessionRefusal);
  // Session 0 gets a newly allocated session, 4712.
  const std::string fresh = right(10184, 800, 0);
  EXPECT_NE(fresh.find("<script src=\"../objects.js?" + std::to_string(kSession + 1) + "\"></script>\n"),
            std::string::npos);
}

TEST_F(ClassicPages, TextsAreEscapedOnEveryPage) {
  model->getStringParam(4121)->setValue("</script><script>window.pwned=1</script>");
  model->getStringParam(4317)->setValue("a'b\"c\\d<e>&f");
  EXPECT_NE(right(10184, 800).find("WidgetString(4121, '&lt;/script&gt;&lt;script&gt;window.pwned=1&lt;/script&gt;')"),
            std::string::npos);
  EXPECT_NE(right(11792, 800).find("WidgetString(4317, 'a&#39;b&#34;c&#92;d&lt;e&gt;&amp;f')"), std::string::npos);
  EXPECT_NE(right(10188, 800).find("<B>Input &amp; detilted input</B>"), std::string::npos);
}

// The whole reply is pinned: HTTP/1.0 no-cache headers, then a three-frame set whose left and
// right sources carry session 77.
TEST(FramesetPage, SixteenPiecesWithTheSessionTwice) {
  StringSink out;
  writeFramesetPage(out, 77);
  EXPECT_EQ(out.text,
            "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
            "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n"
            "<html>\n<head>\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
            "maximum-scale=1.0, user-scalable=no\" />\n<title>Korvel Tessaryn Rarerud web interface</title>\n"
            "<script type=\"text/javascript\">var top_gui_index = -1;var right_gui_index = -1;</script></head>\n"
            "<FRAMESET ID=\"LeftSet\" cols=\"128,1,*\" border=\"0\" framespacing=\"0\">\n"
            "  <FRAME src=\"left/?77\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"left\" "
            "scrolling=\"no\" noresize>\n"
            "  <FRAME src=\"/html/Korvel/white.html\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" "
            "name=\"white\" scrolling=\"no\" noresize>\n"
            "    <FRAME src=\"empty/?77\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"right\" "
            "scrolling=\"auto\" noresize>\n</FRAMESET>\n"
            "<NOFRAMES><body>Please use a browser with frames support.</body></NOFRAMES>\n</html>\n");
}

}  // namespace
