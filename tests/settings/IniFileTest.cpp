#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <string>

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
  EXPECT_EQ(iniGet(map, "", "top", "-"), "1");
  EXPECT_EQ(iniGet(map, "abc", "k", "-"), "second");
  EXPECT_EQ(iniGet(map, "abc", " spaced ", "-"), " value ");
  EXPECT_EQ(iniGet(map, "abc", ";x", "-"), "1");
  EXPECT_EQ(iniGet(map, "", "unsectioned", "-"), "yes");
  EXPECT_EQ(iniGet(map, "", "lone\rcr", "-"), "kept");
  EXPECT_EQ(iniGet(map, "abc", "missing", "fallback"), "fallback");
  EXPECT_EQ(iniGet(map, "nosection", "k", "fallback"), "fallback");
  EXPECT_EQ(map.count("abc]xyz"), 0u);
}

TEST(IniFile, LongLinesSplitAndLineEndsDoNotMatter) {
  TempHome home;
  const std::string longLine = "a=" + std::string(40000 - 2, 'x');
  const IniMap map = readText(home, longLine + "\n");
  // The first 32767 characters are one line, the rest ("xxx...") has no "=".
  EXPECT_EQ(iniGet(map, "", "a", "").size(), 32765u);

  EXPECT_EQ(readText(home, "[s]\nk=v\nz=1\n"), readText(home, "[s]\r\nk=v\r\nz=1\r\n"));
}

TEST(IniFile, ByteOrderAndRendering) {
  IniMap map;
  map["b"]["z"] = "1";
  map["b"]["Z"] = "2";
  map["B"]["k"] = "3";
  map["b"]["10"] = "x";
  map["b"]["2"] = "y";
  map["b"]["1"] = "w";
  EXPECT_EQ(renderIniText(map), "[B]\r\nk=3\r\n[b]\r\n1=w\r\n10=x\r\n2=y\r\nZ=2\r\nz=1\r\n");
  EXPECT_EQ(renderIniText(IniMap{}), "");
}

TEST(IniFile, MissingFileFallsBackToBak) {
  TempHome home;
  IniMap map;
  EXPECT_FALSE(readIniFile("", map));
  EXPECT_FALSE(readIniFile(home.path("none.ini"), map));
  writeWholeFile(home.path("s.ini.bak"), "[x]\r\nfrom=bak\r\n");
  EXPECT_TRUE(readIniFile(home.path("s.ini"), map));
  EXPECT_EQ(iniGet(map, "x", "from", ""), "bak");
  writeWholeFile(home.path("empty.ini"), "");
  IniMap empty;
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
    escapeBackslashes(text);
    EXPECT_EQ(text, c.escaped);
    unescapeIniValue(text);
    std::string expected = c.raw;
    std::erase(expected, '\r');
    EXPECT_EQ(text, expected);
  }
  std::string other = "a\\tb\\";
  unescapeIniValue(other);
  EXPECT_EQ(other, "a\\tb\\");
}
