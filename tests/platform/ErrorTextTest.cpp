/*
 * Tests the error-text helpers. windowsErrorText and addressErrorText give the strerror and
 * gai_strerror texts, or an empty string for unknown codes. cleanErrorText strips trailing line
 * ends and rejects overlong or null input. Concurrent callers must each get their own code's text.
 */
#include "platform/ErrorText.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

TEST(ErrorText, GivesTheCLibraryTextOrNothing) {
  EXPECT_EQ(windowsErrorText(ENOENT), std::string(std::strerror(ENOENT)));
  EXPECT_EQ(windowsErrorText(EBUSY), "Device or resource busy");
  EXPECT_EQ(windowsErrorText(987654), "");
  EXPECT_EQ(addressErrorText(EAI_NONAME), std::string(gai_strerror(EAI_NONAME)));
  EXPECT_EQ(addressErrorText(-987654), "");
}

TEST(ErrorText, CleaningRemovesTrailingLineEndsAndRejectsLongTexts) {
  // 254 characters plus a line end survive cleaning, while 255 characters give nothing. Only a
  // trailing run of CR and LF is removed; line ends inside the text stay.
  const struct {
    std::string raw;
    std::string expected;
  } kCases[] = {
      {"The system cannot find the file specified.\r\n", "The system cannot find the file specified."},
      {"text\n\r\n", "text"},
      {"inner\r\nline\r\n", "inner\r\nline"},
      {std::string(254, 'x') + "\r\n", std::string(254, 'x')},
      {std::string(255, 'x'), ""},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(cleanErrorText(c.raw.c_str()), c.expected);
  EXPECT_EQ(cleanErrorText(nullptr), "");
}

TEST(ErrorText, ConcurrentCallersGetTheirOwnTexts) {
  const std::string expectedA = std::strerror(ENOENT);
  const std::string expectedB = std::strerror(EACCES);
  bool allRight[2] = {true, true};
  auto ask = [&](int code, const std::string& expected, bool& ok) {
    // Every one of each thread's twenty thousand answers is compared, so a single text belonging
    // to the other code fails that thread's flag.
    for (int i = 0; i < 20000; ++i) {
      if (windowsErrorText(code) != expected) ok = false;
    }
  };
  std::thread a(ask, ENOENT, std::cref(expectedA), std::ref(allRight[0]));
  std::thread b(ask, EACCES, std::cref(expectedB), std::ref(allRight[1]));
  a.join();
  b.join();
  EXPECT_TRUE(allRight[0]);
  EXPECT_TRUE(allRight[1]);
}
