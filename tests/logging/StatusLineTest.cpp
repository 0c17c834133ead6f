/*
 * Checks the status-line formatter. Each line is a "YYYY/MM/DD HH:MM:SS " prefix, then the
 * brace-formatted message, then a newline, all in a 1024-byte buffer, and the returned count
 * leaves out the newline. One case fixes the time, one overlong message checks cutting, and one
 * matches the current time by pattern.
 */
#include "logging/StatusLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {
// tm_year counts from 1900 and tm_mon from 0, so the result is 2024/03/05 14:07:09; timegm reads
// the fields as UTC whatever TZ says.
std::time_t sampleSeconds() {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  return timegm(&t);
}
}  // namespace

TEST(StatusLine, PrefixMessageAndNewline) {
  setenv("TZ", "UTC", 1);
  tzset();
  char buffer[1024];
  const int n = formatStatusLineAt(buffer, sampleSeconds(), "Packet only sent partially - sent {} of {} bytes", 12,
                                   1400u);
  EXPECT_STREQ(buffer, "2024/03/05 14:07:09 Packet only sent partially - sent 12 of 1400 bytes\n");
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)) - 1);
}

TEST(StatusLine, LongMessageIsCutAndReportsItsFullLength) {
  char buffer[1024];
  const std::string message(1010, 'm');
  const int n = formatStatusLineAt(buffer, sampleSeconds(), "{}", message);
  // 20 prefix characters plus the 1010-character message give 1030, the full length even though
  // the text is cut.
  EXPECT_EQ(n, 1030);
  // The buffer keeps the prefix, 1002 message characters and the newline (1023 characters), which
  // leaves room for the terminator in 1024 bytes.
  EXPECT_EQ(std::strlen(buffer), 1023u);
  EXPECT_EQ(buffer[1022], '\n');
  EXPECT_EQ(std::string(buffer, 20), "2024/03/05 14:07:09 ");
  EXPECT_EQ(std::string(buffer + 20, 1002), std::string(1002, 'm'));
}

TEST(StatusLine, CurrentTimePrefix) {
  char buffer[1024];
  const int n = formatStatusLine(buffer, "Failed to open soundcard after {} attempts", 5);
  EXPECT_TRUE(std::regex_match(buffer, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Failed to open soundcard after 5 attempts\n)")));
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)) - 1);
}
