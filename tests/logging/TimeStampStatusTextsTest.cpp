/*
 * Checks the display strings built from TimeStampStats and an uptime in seconds, and checks that
 * the process-wide uptime clock starts only once. Each table row is traced through one call.
 */
#include "logging/TimeStampStatusTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(TimeStampStatusTexts, UptimeText) {
  const struct {
    int64_t seconds;
    const char* text;
  } kCases[] = {{0, "0 days, 0:00:00"},       {86399, "0 days, 23:59:59"}, {86400, "1 day, 0:00:00"},
                {172800, "2 days, 0:00:00"},  {90061, "1 day, 1:01:01"}};
  // 90061 = 86400 + 3600 + 60 + 1 gives "1 day, 1:01:01"; "day" is singular only for a count of 1.
  for (const auto& c : kCases) EXPECT_STREQ(makeTimeStampStatusTexts(TimeStampStats{}, c.seconds).uptime, c.text);
}

TEST(TimeStampStatusTexts, NmeaTimeIsMatchedToThePulseWithinFiveSeconds) {
  const struct {
    int32_t aligned;
    int32_t nmea;
    const char* text;
  } kCases[] = {{3600, 3602, "1:00:00"},
                {3600, 3604, "1:00:00"},
                {3600, 3605, "1:00:05 (not matched to pulse)"},
                {3600, 3599, "0:59:59 (not matched to pulse)"},
                {86399, 2, "23:59:59"}};
  // The NMEA second counts as matched when it is 0 to 4 s after receivedAtStamp, taken modulo a
  // day. Then the pulse time is shown: 3602 - 3600 = 2 shows 1:00:00. A gap of 5, or of -1 for
  // 3599, shows the NMEA time itself with the note. 86399 followed by 2 wraps past midnight to a 3
  // s gap, so it still matches.
  for (const auto& c : kCases) {
    TimeStampStats stats;
    stats.receivedAtStamp = c.aligned;
    stats.latestReceived = c.nmea;
    EXPECT_STREQ(makeTimeStampStatusTexts(stats, 0).nmeaTime, c.text) << c.aligned << " " << c.nmea;
  }
}

TEST(TimeStampStatusTexts, FlagsOffsetAndSamples) {
  TimeStampStats stats;
  stats.state = 1;
  stats.active = true;
  stats.meanOffset = 0.0125f;
  stats.sampleRate = 191999.75f;
  auto texts = makeTimeStampStatusTexts(stats, 0);
  EXPECT_TRUE(texts.gpsLock);
  EXPECT_TRUE(texts.nmeaPresent);
  // The offset is printed with three decimals and the sample rate with one, so 191999.75 shows as
  // 191999.8.
  EXPECT_STREQ(texts.offset, "0.013 seconds");
  EXPECT_STREQ(texts.samples, "191999.8 samples");

  // With state 2 and active false, both flags clear and the samples text is empty.
  stats.state = 2;
  stats.active = false;
  texts = makeTimeStampStatusTexts(stats, 0);
  EXPECT_FALSE(texts.gpsLock);
  EXPECT_FALSE(texts.nmeaPresent);
  EXPECT_STREQ(texts.samples, "");
}

TEST(TimeStampStatusTexts, UptimeStartIsFixedOnceAcrossThreads) {
  std::vector<std::thread> threads;
  std::atomic<int64_t> largest{-1};
  for (int i = 0; i < 8; ++i) {
    // Eight threads call uptimeSeconds at once, and the compare-exchange loop keeps the largest
    // result. That result must be 0 or 1, and a later call must not return less, so every thread
    // shares one start point.
    threads.emplace_back([&] {
      const int64_t s = uptimeSeconds();
      int64_t seen = largest.load();
      while (s > seen && !largest.compare_exchange_weak(seen, s)) {
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GE(largest.load(), 0);
  EXPECT_LT(largest.load(), 2);
  EXPECT_GE(uptimeSeconds(), largest.load());
}
