/*
 * Checks two things on the standalone status object. Input-level reports end up as one message
 * under key 6 once the configuration's pending messages are handed to an error list. Time-stamp
 * statistics written through the status set on the configuration come back unchanged. body strips
 * the time prefix so texts can be compared exactly.
 */
#include "logging/TessarynStatus.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "FakeErrorList.h"
#include "settings/TessarynInstanceConfig.h"

namespace {
// The pattern is anchored at the start, so only the leading "YYYY/MM/DD HH:MM:SS " is removed.
std::string body(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"), "");
}
}  // namespace

TEST(TessarynStatus, InputLevelMessagesReplaceEachOtherUnderKey6) {
  const struct {
    std::vector<std::pair<bool, float>> calls;
    std::string expected;
    int kind;
  } kCases[] = {
      {{{true, 1.0f}}, "Input level too high! Measured 100.00%, decrease input gain with 0.00%.", 1},
      {{{true, 0.5f}}, "Input level too low! Measured 50.00%, increase input gain with 50.00%.", 1},
      {{{true, 1.25f}, {true, 0.5f}, {false, 0.75f}}, "Input level is now OK. Measured 75.00%", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    TessarynInstanceConfig config;
    StandaloneTessarynStatus status(&config);
    // In the third case three reports go out and only the last one, flagged false, is left. Later
    // reports under the same key therefore replace earlier ones instead of adding entries. In the
    // first two cases the suggested gain change is the distance from 100%: 1.0 gives 0.00% and 0.5
    // gives 50.00%.
    for (const auto& [out, level] : c.calls) status.inputLevel(out, level);
    FakeErrorList errors;
    // Messages are posted before any list is attached; they reach the list only at this hand-over.
    config.messages.handOver(&errors);
    const auto entries = errors.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(body(entries[0].text), c.expected);
    EXPECT_EQ(entries[0].key, 6);
  }
}

TEST(TessarynStatus, TimeStampStatsAreCopiedWhole) {
  TessarynInstanceConfig config;
  auto status = std::make_shared<StandaloneTessarynStatus>(&config);
  config.setStatus(status);
  TimeStampStats stats;
  stats.active = true;
  stats.state = 1;
  stats.receivedAtStamp = 3600;
  stats.latestReceived = 3602;
  stats.meanOffset = 0.25f;
  stats.sampleRate = 192000.5f;
  // The write goes through getStatus and the read through the configuration. Every field,
  // including the fractional sample rate, must come back exactly.
  config.getStatus()->setTimeStampStats(stats);
  const TimeStampStats copy = config.getTimeStampStats();
  EXPECT_TRUE(copy.active);
  EXPECT_EQ(copy.state, 1);
  EXPECT_EQ(copy.receivedAtStamp, 3600);
  EXPECT_EQ(copy.latestReceived, 3602);
  EXPECT_EQ(copy.meanOffset, 0.25f);
  EXPECT_EQ(copy.sampleRate, 192000.5f);
}
