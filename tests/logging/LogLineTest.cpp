/*
 * Checks formatLogLine's fixed layout with TZ set to UTC. A line is a date, the time with
 * milliseconds, the level name right-aligned in eight columns, ": ", and then the text. A newline
 * is added if missing, and the whole line is cut to at most 511 characters ending in a newline.
 */
#include "logging/LogLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {
// 2024-03-05 14:07:09.123 UTC in 100-ns ticks; the suite runs with TZ=UTC.
int64_t sampleTime() {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  // 1230000 ticks of 100 ns each is 123 ms.
  return int64_t{timegm(&t)} * 10000000 + 1230000;
}

std::string lineOf(int level, const char* text) {
  TessaLogger::LogEntry entry = TessaLogger::LogEntry::make(level, text);
  entry.time = sampleTime();
  // 512 bytes hold the longest line, 511 characters, plus its terminator; n must equal strlen, so
  // no NUL is embedded.
  char line[512];
  const size_t n = TessaLogger::formatLogLine(entry, line);
  EXPECT_EQ(std::strlen(line), n);
  return std::string(line, n);
}

class LogLine : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};
}  // namespace

TEST_F(LogLine, LevelsZeroToFiveHaveFixedColumns) {
  const char* const kNames[] = {"   debug", "   trace", "    info", " warning", "   error", "critical"};
  for (int level = 0; level <= 5; ++level) {
    const std::string line = lineOf(level, "Opening input device #3\n");
    // Columns: date 0-9, time 11-18, milliseconds 20-22, level 24-31, ": " at 32-33, text from 34.
    EXPECT_EQ(line, std::string("2024-03-05 14:07:09.123 ") + kNames[level] + ": Opening input device #3\n");
    EXPECT_EQ(line.substr(0, 10), "2024-03-05");
    EXPECT_EQ(line.substr(11, 8), "14:07:09");
    EXPECT_EQ(line.substr(20, 3), "123");
    EXPECT_EQ(line.substr(24, 8), kNames[level]);
    EXPECT_EQ(line.substr(32, 2), ": ");
  }
}

TEST_F(LogLine, MarkersCarryNoTextAndATextWithoutNewlineGetsOne) {
  // Marker levels fill the level column with dashes and a name; with empty text they still get ":
  // " and a newline.
  EXPECT_EQ(lineOf(TessaLogger::kTraceBegin, ""), "2024-03-05 14:07:09.123 --------Trace: \n");
  EXPECT_EQ(lineOf(TessaLogger::kTraceEnd, ""), "2024-03-05 14:07:09.123 --------End trace: \n");
  EXPECT_EQ(lineOf(TessaLogger::kInfo, "no newline"), "2024-03-05 14:07:09.123     info: no newline\n");
}

TEST_F(LogLine, LongTextsAreCutTo511CharactersEndingInNewline) {
  const std::string text(511, 'x');
  const std::string line = lineOf(TessaLogger::kInfo, text.c_str());
  EXPECT_EQ(line.size(), 511u);
  EXPECT_EQ(line.back(), '\n');
  // The 34-character prefix plus 476 x's makes 510, plus the newline makes 511; the other 35 x's
  // are dropped.
  EXPECT_EQ(line.substr(34), std::string(476, 'x') + "\n");

  const std::string fits(476, 'y');  // 34 + 476 = 510, plus the newline
  EXPECT_EQ(lineOf(TessaLogger::kInfo, fits.c_str()).size(), 511u);
}
