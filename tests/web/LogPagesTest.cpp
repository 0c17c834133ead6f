/*
 * Tests the two log-page writers, the folder listing and the single-file viewer, each run into a
 * StringSink and compared as text. Each test fills a TempFolder and checks the HTML the writers
 * produce. The checks cover which names the listing shows and in what order, how viewer lines are
 * coloured, escaped and cut, and that any name reaching outside the folder gets a not-found page.
 */
#include "web/LogPages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "web/ReplySink.h"
#include "web/TempFolder.h"

namespace {

// The head each viewer page starts with; the listing, as tested, begins straight away with its
// title.
const std::string kNoCacheHead =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
    "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";

std::string listing(const std::string& folder) {
  StringSink out;
  writeLogFileListing(out, folder.c_str());
  return out.text;
}

std::string page(const std::string& folder, const std::string& name) {
  StringSink out;
  writeLogFilePage(out, folder.c_str(), name.c_str());
  return out.text;
}

// Names beginning with "tessaryn" in either case are listed, including one with no extension, in
// descending byte order. Later timestamps come first and "tessaryn" sorts before "TESSARYN". "&"
// is escaped in both the href and the text.
TEST(LogPages, ListingNewestFirstEscapedWithoutFoldersOrOtherNames) {
  TempFolder logs;
  for (const char* name : {"tessaryn", "tessaryn_2024-01-02_03-04-05.log", "tessaryn_2024-01-03_00-00-00.log",
                           "tessaryn_2024-01-03_00-00-00.log.old", "TESSARYN_a.log", "tessaryn_&x.log",
                           "other.log"}) {
    logs.file(name, "x\n");
  }
  // A folder whose name matches must not be listed.
  std::filesystem::create_directory(logs.path + "/tessarynX");
  auto link = [](const char* n) { return std::string("<a href=\"") + n + "\">" + n + "</a><BR/>\n"; };
  EXPECT_EQ(listing(logs.path), "Tessaryn log files:<BR/>\n<BR/>\n" + link("tessaryn_2024-01-03_00-00-00.log.old") +
                                    link("tessaryn_2024-01-03_00-00-00.log") +
                                    link("tessaryn_2024-01-02_03-04-05.log") + link("tessaryn_&amp;x.log") +
                                    link("tessaryn") + link("TESSARYN_a.log") + "<BR/>\nEnd of list.<BR/>");
  TempFolder empty;
  const std::string bare = "Tessaryn log files:<BR/>\n<BR/>\n<BR/>\nEnd of list.<BR/>";
  EXPECT_EQ(listing(empty.path), bare);
  // A missing folder gives the same bare listing as an empty one.
  EXPECT_EQ(listing(empty.path + "/missing"), bare);
}

// Each level word sets a line's colour; a "--" line is bold black, and the other lines here are
// blue. The empty line and the unterminated last line are not shown. The 600-character line is cut
// into pieces of 256, 256 and 88, each on its own line.
TEST(LogPages, ViewerColoursEscapesAndCutsLines) {
  TempFolder logs;
  const std::string stamp = "2099-01-01 00:00:00.000 ";
  const std::string longLine(600, 'q');
  logs.file("tessaryn_2099-01-01_00-00-00.log",
            stamp + "   debug: d\r\n" + stamp + "   trace: t\r\n" + stamp + "    info: i\r\n" + stamp +
                " warning: w\r\n" + stamp + "   error: e\r\n" + stamp + "critical: c\r\n--x\r\n\r\nshort\r\n" +
                longLine + "\n" + stamp + "    info: <b>x</b> & \"y\"\n" + "unterminated");
  auto line = [](const char* colour, const std::string& text) {
    return std::string("<font color=\"") + colour + "\">" + text + "</font><BR/>\n";
  };
  const std::string expected =
      kNoCacheHead + "Log file <b>tessaryn_2099-01-01_00-00-00.log</b><BR/>\n<BR/><tt>\n" +
      line("#A0A0A0", stamp + "   debug: d") + line("#808080", stamp + "   trace: t") +
      line("#009F00", stamp + "    info: i") + line("#DF6F00", stamp + " warning: w") +
      line("#0000FF", stamp + "   error: e") + line("#FF0000", stamp + "critical: c") +
      "<font color=\"#000000\"><b>--x</b></font><BR/>\n" + line("#0000FF", "short") +
      line("#0000FF", longLine.substr(0, 256)) + line("#0000FF", longLine.substr(0, 256)) +
      line("#0000FF", longLine.substr(0, 88)) +
      line("#009F00", stamp + "    info: &lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;") + "<BR/>\nEnd of file.<BR/>";
  EXPECT_EQ(page(logs.path, "tessaryn_2099-01-01_00-00-00.log"), expected);

  // An empty file still gives the head, the title and the closing text.
  logs.file("tessaryn_empty.log", "");
  EXPECT_EQ(page(logs.path, "tessaryn_empty.log"),
            kNoCacheHead + "Log file <b>tessaryn_empty.log</b><BR/>\n<BR/><tt>\n<BR/>\nEnd of file.<BR/>");
}

// Relative, encoded, absolute, backslash and drive names, a symlink pointing out of the folder, a
// FIFO and an over-long name all get a not-found page. That page never shows the marker or the
// folder's path, and never reaches "End of file.".
TEST(LogPages, ViewerNeverLeavesTheLogFolder) {
  TempFolder root;
  root.file("secret.log", "MARKER-7781\n");
  const std::string logs = root.path + "/logs";
  root.file("logs/tessaryn_a..b.log", "2099-01-01 00:00:00.000     info: fine\n");
  symlink("../secret.log", (logs + "/link.log").c_str());
  mkfifo((logs + "/fifo.log").c_str(), 0600);
  for (const std::string& name : std::vector<std::string>{"../secret.log", "..%2fsecret.log", root.path + "/secret.log",
                                 "/" + root.path + "/secret.log", "..\\secret.log", "C:/secret.log", "link.log",
                                 "fifo.log", std::string(5000, 'a')}) {
    const std::string text = page(logs, name);
    EXPECT_EQ(text.find("MARKER"), std::string::npos) << name;
    EXPECT_NE(text.find("<font color=#FF0000><b>File not found</b></font> - "), std::string::npos) << name;
    EXPECT_EQ(text.find(logs), std::string::npos) << name;  // the folder is never named
    EXPECT_EQ(text.find("End of file."), std::string::npos) << name;
  }
  // ".." inside a name is refused only when it leads out of the folder; here it is just part of a
  // file name.
  EXPECT_NE(page(logs, "tessaryn_a..b.log").find("fine"), std::string::npos);
  // The requested name is echoed HTML-escaped in both the title and the not-found line.
  const std::string tagged = page(logs, "<i>x");
  EXPECT_NE(tagged.find("Log file <b>&lt;i&gt;x</b><BR/>\n<BR/><tt>\n"), std::string::npos);
  EXPECT_NE(tagged.find("</font> - &lt;i&gt;x<BR/>\n"), std::string::npos);
}

}  // namespace
