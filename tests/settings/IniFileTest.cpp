/*
 * Exercises the INI reader and writer: parsing into an IniMap of sections and keys, the
 * line-length limit and its report, line ends, a leading byte-order mark, falling back to a .bak
 * file, byte-ordered rendering, and the backslash escaping that keeps multi-line values on one
 * line. readText writes the text to a temporary file and reads it back, failing the test if the
 * read reports failure.
 */
#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/SettingsTestSupport.h"

namespace {

IniMap readText(const TempHome& home, const std::string& text) {
  const std::string path = home.path("t.ini");
  writeWholeFile(path, text);
  IniMap map;
  EXPECT_TRUE(readIniFile(path, map));
  return map;
}

}  // namespace

TEST(IniFile, ReaderGrammar) {
  TempHome home;
  const IniMap map = readText(home,
                              "top=1\r\n"
                              "[abc]xyz\r\n"
                              "k=first\r\n"
                              "k=second\r\n"
                              " spaced = value \r\n"
                              ";x=1\r\n"
                              "no equals here\r\n"
                              "\r\n"
                              "[abc\r\n"
                              "unsectioned=yes\r\n"
                              "lone\rcr=kept\r\n");
  // Keys before any section header land in the unnamed section "".
  EXPECT_EQ(iniGet(map, "", "top", "-"), "1");
  // "[abc]xyz" opens section abc, ignoring the text after the bracket, and the later of two equal
  // keys wins.
  EXPECT_EQ(iniGet(map, "abc", "k", "-"), "second");
  // Spaces around key and value are kept, and ";" does not start a comment.
  EXPECT_EQ(iniGet(map, "abc", " spaced ", "-"), " value ");
  EXPECT_EQ(iniGet(map, "abc", ";x", "-"), "1");
  // After the unclosed "[abc" line, keys land in the unnamed section again.
  EXPECT_EQ(iniGet(map, "", "unsectioned", "-"), "yes");
  // A lone CR inside a line is part of the key.
  EXPECT_EQ(iniGet(map, "", "lone\rcr", "-"), "kept");
  EXPECT_EQ(iniGet(map, "abc", "missing", "fallback"), "fallback");
  EXPECT_EQ(iniGet(map, "nosection", "k", "fallback"), "fallback");
  EXPECT_EQ(map.count("abc]xyz"), 0u);
}

TEST(IniFile, ALongLineIsSkippedWholeAtEveryLength) {
  TempHome home;
  const std::string tail = "Korvel Tessaryn Port 0=47092";
  const size_t limit = IniReadReport::kLineLimit;
  for (const char* end : {"\n", "\r\n"}) {
    // Lengths straddle the limit and several multiples of it, so a reader that split a long line
    // into chunks would surface the tail as a key.
    for (const size_t length : {limit - 1, limit, limit + 1, limit + 2, 2 * limit, 2 * limit + 2, 3 * limit}) {
      SCOPED_TRACE(std::to_string(length) + (end[0] == '\r' ? " CR LF" : " LF"));
      // The line's own text is `length` characters, the embedded key at its end.
      const std::string line = "Comment=" + std::string(length - 8 - tail.size(), 'A') + tail;
      const std::string path = home.path("long.ini");
      writeWholeFile(path, "[s]" + std::string(end) + line + end + "Next=1" + end);
      IniMap map;
      IniReadReport report;
      ASSERT_TRUE(readIniFile(path, map, &report));
      EXPECT_EQ(iniGet(map, "s", "Next", "-"), "1");
      // The embedded key must not appear, as it would if the rest of a cut line were read as a new
      // line.
      EXPECT_EQ(map["s"].count(tail.substr(0, tail.find('='))), 0u);
      // Only section s exists, so no stray section came from the skipped line.
      EXPECT_EQ(map.size(), 1u);
      if (length <= limit) {
        EXPECT_EQ(iniGet(map, "s", "Comment", "").size(), length - 8);
        EXPECT_TRUE(report.tooLongLines.empty());
      } else {
        EXPECT_EQ(map["s"].count("Comment"), 0u);
        EXPECT_EQ(report.tooLongLines, std::vector<long>{2});
      }
    }
  }
  // The last line without a line feed, too long as well.
  writeWholeFile(home.path("last.ini"), "[s]\nk=v\n" + std::string(limit + 1, '='));
  IniMap map;
  IniReadReport report;
  ASSERT_TRUE(readIniFile(home.path("last.ini"), map, &report));
  EXPECT_EQ(iniGet(map, "s", "k", "-"), "v");
  EXPECT_EQ(map["s"].size(), 1u);
  EXPECT_EQ(report.tooLongLines, std::vector<long>{3});
}

TEST(IniFile, LineEndsByteOrderMarkAndGarbage) {
  TempHome home;
  const IniMap lf = readText(home, "[s]\nk=v\nz=1");
  EXPECT_EQ(lf, readText(home, "[s]\r\nk=v\r\nz=1\r\n"));
  // Every CR at a line's end goes, not only the last one.
  EXPECT_EQ(lf, readText(home, "[s]\r\r\nk=v\r\r\r\nz=1\r\r"));
  EXPECT_EQ(iniGet(lf, "s", "z", "-"), "1");
  // A byte-order mark hides nothing, and only the one at the start is skipped.
  const IniMap marked = readText(home, "\xEF\xBB\xBF[Input sound card]\r\nDevice ID=x\r\n\xEF\xBB\xBFk=v\r\n");
  EXPECT_EQ(iniGet(marked, "Input sound card", "Device ID", "-"), "x");
  EXPECT_EQ(iniGet(marked, "Input sound card", "\xEF\xBB\xBFk", "-"), "v");
  // Bytes of every value, NUL included, never end a line early.
  std::string garbage;
  // Every byte the formula yields, with line feed replaced by NUL so the garbage stays a single
  // line.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) % 256 == 10 ? 0 : (i * 131 + 7) % 256);
  const IniMap binary = readText(home, "[s]\n" + garbage + "\nk=" + std::string(1, '\0') + "v\n");
  // The NUL inside the value is kept, so values are not cut at the first zero byte.
  EXPECT_EQ(iniGet(binary, "s", "k", "-"), std::string(1, '\0') + "v");
}

TEST(IniFile, ReportsWhyNothingWasRead) {
  TempHome home;
  IniMap map;
  IniReadReport missing;
  // A missing file is flagged as missing with error 0, unlike a directory below, which reports
  // EISDIR and no read path.
  EXPECT_FALSE(readIniFile(home.path("none.ini"), map, &missing));
  EXPECT_TRUE(missing.missing);
  EXPECT_EQ(missing.error, 0);
  std::filesystem::create_directory(home.path("dir.ini"));
  IniReadReport directory;
  EXPECT_FALSE(readIniFile(home.path("dir.ini"), map, &directory));
  EXPECT_FALSE(directory.missing);
  EXPECT_EQ(directory.error, EISDIR);
  EXPECT_TRUE(directory.readPath.empty());
  writeWholeFile(home.path("ok.ini"), "[x]\r\nk=v\r\n");
  IniReadReport read;
  EXPECT_TRUE(readIniFile(home.path("ok.ini"), map, &read));
  // On success readPath names the file that was read.
  EXPECT_EQ(read.readPath, home.path("ok.ini"));
}

TEST(IniFile, ByteOrderAndRendering) {
  IniMap map;
  map["b"]["z"] = "1";
  map["b"]["Z"] = "2";
  map["B"]["k"] = "3";
  map["b"]["10"] = "x";
  map["b"]["2"] = "y";
  map["b"]["1"] = "w";
  // Sections and keys sort by raw bytes, "B" before "b", "10" before "2" and "Z" before "z", and
  // each line ends in CR LF.
  EXPECT_EQ(renderIniText(map), "[B]\r\nk=3\r\n[b]\r\n1=w\r\n10=x\r\n2=y\r\nZ=2\r\nz=1\r\n");
  EXPECT_EQ(renderIniText(IniMap{}), "");
}

TEST(IniFile, MissingFileFallsBackToBak) {
  TempHome home;
  IniMap map;
  // An empty path fails rather than reading anything.
  EXPECT_FALSE(readIniFile("", map));
  EXPECT_FALSE(readIniFile(home.path("none.ini"), map));
  writeWholeFile(home.path("s.ini.bak"), "[x]\r\nfrom=bak\r\n");
  // With s.ini missing, s.ini.bak is read in its place.
  EXPECT_TRUE(readIniFile(home.path("s.ini"), map));
  EXPECT_EQ(iniGet(map, "x", "from", ""), "bak");
  writeWholeFile(home.path("empty.ini"), "");
  IniMap empty;
  // An empty file is a successful read of nothing.
  EXPECT_TRUE(readIniFile(home.path("empty.ini"), empty));
  EXPECT_TRUE(empty.empty());
}

TEST(IniFile, Escaping) {
  struct Case {
    const char* raw;
    const char* escaped;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a\\b", "a\\\\b"},
      {"line\nbreak", "line\\nbreak"},
      {"cr\r\nlf", "cr\\nlf"},
      {"\\n", "\\\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string text = c.raw;
    // escapeBackslashes doubles backslashes, turns LF into \n and drops CR, so "cr\r\nlf" becomes
    // "cr\\nlf"; unescaping restores everything but the CRs.
    escapeBackslashes(text);
    EXPECT_EQ(text, c.escaped);
    unescapeIniValue(text);
    std::string expected = c.raw;
    std::erase(expected, '\r');
    EXPECT_EQ(text, expected);
  }
  // Sequences other than a doubled backslash and \n, and a trailing backslash, pass through
  // unescapeIniValue unchanged.
  std::string other = "a\\tb\\";
  unescapeIniValue(other);
  EXPECT_EQ(other, "a\\tb\\");
}
