/*
 * Checks the update request parser by feeding it text and recording what it hands to a sink: each
 * finished record's words, and each bad-character line. The parser writes words into caller-owned
 * storage. The tests pin down word arithmetic, how bad characters are skipped and reported, how
 * records are delimited, and the caps on words and report lines.
 */
#include "web/UpdateRequestParser.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

struct RecordingSink final : UpdateRecordSink {
  std::vector<std::vector<int32_t>> records;
  // Read past the record's end, to check what the parser leaves there.
  std::vector<int32_t> wordsAboveLast;  // word(last + 1 .. last + 3) of each record
  std::vector<std::string> lines;
  void onRecord(const RequestRecord& record) override {
    records.emplace_back(record.words, record.words + record.last + 1);
    for (int i = 1; i <= 3; ++i) wordsAboveLast.push_back(record.word(record.last + i));
  }
  void onBadCharacter(const char* line) override { lines.emplace_back(line); }
};

struct Parsed {
  RecordingSink sink;
  // Filled with a nonzero pattern, so a word the parser does not set cannot pass for zero.
  std::vector<int32_t> storage = std::vector<int32_t>(RequestRecord::kMaxWords, 0x5A5A5A5A);
};

void parse(Parsed& p, std::string_view text) {
  // A new parser per call, but the sink in p keeps collecting across calls.
  UpdateRequestParser parser(p.storage.data());
  parser.parse(text, p.sink);
}

struct WordCase {
  const char* text;
  int32_t word;
};

TEST(UpdateRequestParser, WordArithmetic) {
  // After a minus, each digit is subtracted: "1-2" gives 1*10-2 = 8, "12-3" gives 12*10-3 = 117,
  // and "-12" gives -12. Values wrap to the low 32 bits.
  const WordCase kCases[] = {
      {"-12/", -12},
      {"1-2/", 8},
      {"12-3/", 117},
      {"12-/", 12},
      {"4294967295/", -1},
      {"3212836864/", std::bit_cast<int32_t>(-1.0f)},
      {"99999999999/", static_cast<int32_t>(99999999999LL & 0xFFFFFFFF)},
      {"/", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Parsed p;
    parse(p, c.text);
    ASSERT_EQ(p.sink.records.size(), 1u);
    EXPECT_EQ(p.sink.records[0], std::vector<int32_t>{c.word});
    EXPECT_TRUE(p.sink.lines.empty());
  }
}

struct BadCase {
  const char* text;
  std::vector<int32_t> record;
  const char* line;
};

TEST(UpdateRequestParser, BadCharactersAreReportedAndSkipped) {
  // The skipped character does not end the word: "2?3" reads as 23. Each report quotes the text
  // from the bad character on.
  const BadCase kCases[] = {
      {"1,2?3/", {1, 23}, "Bad character in string - ?3/\n"},
      {"12,a0/", {12, 0}, "Bad character in string - a0/\n"},
      {"1x2,0/", {12, 0}, "Bad character in string - x2,0/\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Parsed p;
    parse(p, c.text);
    ASSERT_EQ(p.sink.records.size(), 1u);
    EXPECT_EQ(p.sink.records[0], c.record);
    ASSERT_EQ(p.sink.lines.size(), 1u);
    EXPECT_EQ(p.sink.lines[0], c.line);
  }
}

TEST(UpdateRequestParser, OnlyCompletedRecordsAreHandedOn) {
  Parsed p;
  parse(p, "");
  EXPECT_TRUE(p.sink.records.empty());
  // Text without a closing slash yields no record.
  parse(p, "10327,0,0,0,1");
  EXPECT_TRUE(p.sink.records.empty());
  // The sink already holds one record here, because it is shared with the calls above, so index 1
  // is the record {3, 4}.
  parse(p, "1,2/3,4/5,6");
  ASSERT_EQ(p.sink.records.size(), 2u);
  EXPECT_EQ(p.sink.records[1], (std::vector<int32_t>{3, 4}));
  // The text ends at a NUL.
  Parsed q;
  parse(q, std::string_view("7/\0" "8/", 5));
  EXPECT_EQ(q.sink.records.size(), 1u);
}

TEST(UpdateRequestParser, WordsAboveTheLastReadZero) {
  Parsed p;
  // The first record writes eight words, so stale values would sit above the second record's end.
  parse(p, "1,2,3,4,5,6,7,8/9,8,7,6,5/");
  ASSERT_EQ(p.sink.records.size(), 2u);
  EXPECT_EQ(p.sink.records[1].size(), 5u);  // N = 4
  EXPECT_EQ(p.sink.wordsAboveLast, (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
}

TEST(UpdateRequestParser, RecordKeeps2048WordsAndReportsFurtherCommas) {
  std::string text = "1";
  // Builds 2050 words and 2049 commas; commas past the 2047th are refused.
  for (int i = 1; i < 2050; ++i) text.append(",1");
  text.push_back('/');
  Parsed p;
  parse(p, text);
  ASSERT_EQ(p.sink.records.size(), 1u);
  ASSERT_EQ(p.sink.records[0].size(), 2048u);
  EXPECT_EQ(p.sink.records[0][2047], 111);  // the digits after the refused commas extend word 2047
  ASSERT_EQ(p.sink.lines.size(), 2u);
  EXPECT_EQ(p.sink.lines[0], "Bad character in string - ,1,1/\n");
  EXPECT_EQ(p.sink.lines[1], "Bad character in string - ,1/\n");
}

TEST(UpdateRequestParser, BadCharacterLinesAreCapped) {
  const std::string text(200, '?');
  Parsed p;
  parse(p, text + "5/");
  ASSERT_EQ(p.sink.records.size(), 1u);
  EXPECT_EQ(p.sink.records[0], std::vector<int32_t>{5});
  // 200 characters are reported as 16 lines of 64 characters each, so both the line length and the
  // line count are capped.
  ASSERT_EQ(p.sink.lines.size(), 16u);
  for (const auto& line : p.sink.lines) {
    EXPECT_EQ(line, "Bad character in string - " + std::string(64, '?') + "\n");
  }
  // The cap is per request.
  parse(p, "?/");
  EXPECT_EQ(p.sink.lines.size(), 17u);
}

}  // namespace
