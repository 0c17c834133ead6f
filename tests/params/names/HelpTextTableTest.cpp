/*
 * Checks the help text table after fill. Every id from 0 to 11999 gives a text and a shown flag of
 * 0 or 1, and the texts use printable ASCII without backslashes, plus newlines. Unshown ids and
 * ids outside the range share the kEmptyText pointer, and refilling a table gives the same bytes.
 */
#include "params/names/HelpTextTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

struct HelpFixture : ::testing::Test {
  void SetUp() override { table->fill(); }

  std::unique_ptr<HelpTextTable> table = std::make_unique<HelpTextTable>();
};

constexpr char kProtectHelp[] =
    "Encodes the stream to make it hard for external parties to take over the stream.\n\n"
    "(We say \"make it hard\" because in the end, anything can be hacked).";

}  // namespace

TEST_F(HelpFixture, PublishedRowsAndTheirTexts) {
  int published = 0;
  std::set<std::string> distinct;
  std::size_t shortest = SIZE_MAX, longest = 0;
  for (int id = 0; id < 12000; ++id) {
    const char* text = table->text(id);
    ASSERT_NE(text, nullptr) << id;
    const uint8_t flag = table->isShown(id);
    ASSERT_LE(flag, 1) << id;
    for (const char* c = text; *c != '\0'; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      ASSERT_TRUE((byte >= 32 && byte < 127 && byte != '\\') || byte == '\n') << id << " byte " << int(byte);
    }
    if (flag == 1 && *text == '\0') {
      // Only these two ids are shown with an empty text.
      EXPECT_TRUE(id == 6637 || id == 11078) << id;
    }
    if (flag == 0) {
      // This compares pointers: unshown rows point at the shared empty text itself.
      EXPECT_EQ(text, HelpTextTable::kEmptyText) << id;
    }
    if (flag == 1 && *text != '\0') {
      ++published;
      distinct.insert(text);
      shortest = std::min(shortest, std::strlen(text));
      longest = std::max(longest, std::strlen(text));
    }
  }
  EXPECT_EQ(published, 48);
  // There are 48 shown rows but only 21 distinct texts, since runs of ids share one text, as 4217
  // to 4226 do below.
  EXPECT_EQ(distinct.size(), 21u);
  EXPECT_EQ(shortest, 20u);
  EXPECT_STREQ(table->text(11285), "Hashes the password.");
  EXPECT_EQ(longest, 1060u);
  EXPECT_EQ(std::strlen(table->text(542)), 1060u);
  EXPECT_EQ(table->isShown(6637), 1);
  EXPECT_EQ(table->isShown(11078), 1);

  EXPECT_STREQ(table->text(5349), kProtectHelp);
  EXPECT_EQ(std::strlen(kProtectHelp), 149u);
  const std::string tilt = table->text(458);
  // rfind from position 0 tests that the text starts with this sentence.
  EXPECT_EQ(tilt.rfind("RC value of the first highpass filter.Tilt is often caused by a Resistor", 0), 0u);
  EXPECT_EQ(tilt.size(), 509u);
  const std::string gain = table->text(542);
  // Texts keep HTML entities undecoded.
  EXPECT_NE(gain.find("that&#39;s no problem"), std::string::npos);
  EXPECT_NE(gain.find("before&nbsp;adjusting this control. &nbsp;Setting"), std::string::npos);
  EXPECT_NE(std::string(table->text(4169)).find("&ldquo;reset packets&rdquo;"), std::string::npos);
}

TEST_F(HelpFixture, UnpublishedAndOutOfRangeIds) {
  struct Case {
    int id;
    bool published;
  };
  const Case kCases[] = {
      {524, false},  {4226, true},  {4227, false}, {4326, true},  {4327, false}, {4426, true},
      {4427, false}, {4653, true},  {4654, false}, {0, false},    {11999, false}, {12000, false},
      {13570, false}, {-1, false},  {INT_MIN, false}, {INT_MAX, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    // Each shared run is published up to its last id and not one past it. Negative, large and
    // extreme ids fall back to the empty text.
    EXPECT_EQ(table->isShown(c.id) == 1 && *table->text(c.id) != '\0', c.published);
    if (!c.published) {
      EXPECT_EQ(table->isShown(c.id), 0);
      EXPECT_EQ(table->text(c.id), HelpTextTable::kEmptyText);
    }
  }
  for (int id = 4218; id <= 4226; ++id) EXPECT_EQ(table->text(id), table->text(4217)) << id;
}

TEST_F(HelpFixture, FillOverGarbageGivesTheSameTable) {
  auto again = std::make_unique<HelpTextTable>();
  // Filling over a 0xA5 pattern must give byte-identical arrays, so fill has to set every entry. A
  // second fill changes nothing.
  std::memset(static_cast<void*>(again.get()), 0xA5, sizeof(HelpTextTable));
  again->fill();
  EXPECT_EQ(std::memcmp(again->texts, table->texts, sizeof table->texts), 0);
  EXPECT_EQ(std::memcmp(again->shown, table->shown, sizeof table->shown), 0);
  again->fill();
  EXPECT_EQ(std::memcmp(again->texts, table->texts, sizeof table->texts), 0);
}
