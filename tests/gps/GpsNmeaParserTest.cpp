#include <gtest/gtest.h>

#include <string>

#include "codec/support/CodecTestConfig.h"
#include "gps/GpsNmeaTimeReader.h"
#include "gps/GpsTestSupport.h"

namespace {

using GpsTest::feedBurst;
using GpsTest::feedText;
constexpr int64_t kSecond = 1'000'000'000;

class GpsNmeaParserTest : public ::testing::Test {
 protected:
  GpsNmeaParserTest() : reader(&cfg.instance()) { reader.resetParser(); }

  int countWarnings(const std::string& prefix) {
    int n = 0;
    for (const auto& [level, text] : cfg.logLines()) {
      n += (level == TessaLogger::kWarning && text.rfind(prefix, 0) == 0) ? 1 : 0;
    }
    return n;
  }

  GpsTest::DrivenClock clock;
  CodecTest::CodecTestConfig cfg;
  GpsNmeaTimeReader reader;
};

TEST_F(GpsNmeaParserTest, GgaIsEvaluatedAtTheNextDollar) {
  const int64_t t = clock.now();
  feedText(reader, "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", t);
  EXPECT_EQ(reader.latestSecond(), 0);
  feedText(reader, "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n", t + kSecond / 10);
  EXPECT_EQ(reader.latestSecond(), 45319);
  EXPECT_EQ(reader.lastPulseNs(), t);
  ReceivedSecond got;
  EXPECT_TRUE(reader.takeSecond(45319, got));
  EXPECT_EQ(got.second, 45319);
  EXPECT_FALSE(reader.takeSecond(45319, got));  // taken entries are invalid
}

TEST_F(GpsNmeaParserTest, OnlyTheFirstAcceptedSentenceOfABurstCounts) {
  int64_t t = clock.now();
  // An unknown sentence, then RMC as the last of its burst.
  feedText(reader, "$GPGSV,3,1,11\r\n$GPRMC,000010.00,A\r\n", t);
  EXPECT_EQ(reader.latestSecond(), 0);
  t += kSecond;
  // The RMC is evaluated at the next burst's first "$", with that burst's time. In this burst
  // RMC comes first, so the ZDA behind it is not accepted.
  feedText(reader, "$GPRMC,000011.00,A\r\n$GNZDA,000099.00,14,12,2026\r\n", t);
  EXPECT_EQ(reader.latestSecond(), 11);  // the RMC evaluated at the ZDA's "$"
  EXPECT_EQ(reader.lastPulseNs(), t);
  t += kSecond;
  // A new burst may take any of the twelve types: the ZDA now counts.
  feedText(reader, "$GNZDA,000012.00,14,12,2026\r\n", t);
  EXPECT_EQ(reader.latestSecond(), 11);
  feedText(reader, "$GPRMC,000077.00,A\r\n", t + kSecond / 10);
  EXPECT_EQ(reader.latestSecond(), 12);
  EXPECT_EQ(countWarnings("Unexpected GPS timestamp"), 0);
}

TEST_F(GpsNmeaParserTest, EmptyTimeFieldAndTheFieldCap) {
  int64_t t = clock.now();
  feedText(reader, "$GPRMC,,A,,,,\r\n", t);
  feedText(reader, "$GPRMC," + std::string(200, '7') + "\r\n", t + kSecond);
  EXPECT_EQ(reader.latestSecond(), 0);
  feedText(reader, "$GPRMC,000005.00,A\r\n", t + 2 * kSecond);
  feedText(reader, "$GPGSA\r\n", t + 2 * kSecond + kSecond / 10);
  EXPECT_EQ(reader.latestSecond(), 5);
}

TEST_F(GpsNmeaParserTest, ContinuityOfSeconds) {
  struct Case {
    int32_t first, second;
    bool warns;
  };
  const Case cases[] = {{86399, 0, false}, {0, 2, false}, {100, 101, false}, {100, 100, true}, {100, 102, true}};
  int expectedWarnings = 0;
  for (const Case& c : cases) {
    reader.resetRateEstimate();
    int64_t t = clock.now();
    feedBurst(reader, c.first, t);
    feedBurst(reader, c.second, t + kSecond);
    feedBurst(reader, c.second + 1, t + 2 * kSecond);  // evaluates c.second
    EXPECT_EQ(reader.takeTimestampError(), c.warns) << c.first << " " << c.second;
    expectedWarnings += c.warns ? 1 : 0;
    clock.advance(10);
  }
  EXPECT_EQ(countWarnings("Unexpected GPS timestamp received, previous "), expectedWarnings);
}

TEST_F(GpsNmeaParserTest, BurstsNeedAGapAboveOneHundredFiftyMilliseconds) {
  const int64_t t = clock.now();
  // A "$" every 0.14 s for a second: one burst, one pulse time.
  for (int i = 0; i < 8; ++i) feedText(reader, "$GPRMC,000100.00,A\r\n", t + i * (kSecond * 14 / 100));
  EXPECT_EQ(reader.lastPulseNs(), t);
  const int64_t later = t + 7 * (kSecond * 14 / 100) + kSecond * 16 / 100;
  feedText(reader, "$GPRMC,000101.00,A\r\n", later);
  EXPECT_EQ(reader.lastPulseNs(), later);
}

TEST_F(GpsNmeaParserTest, PeriodAfterTheSixthGoodIntervalAndOffsetWarnings) {
  int64_t t = clock.now();
  int32_t second = 500;
  // The first evaluation has no previous pulse (resync set: no warning), then five good
  // intervals are skipped; the sixth gives the period.
  for (int i = 0; i < 6; ++i, ++second, t += kSecond) {
    feedBurst(reader, second, t);
    EXPECT_EQ(reader.period(), 0.0) << i;
  }
  feedBurst(reader, second++, t);
  EXPECT_EQ(reader.period(), 1.0);
  // Interval of 2 s: warning, the means keep their values.
  t += 2 * kSecond;
  feedBurst(reader, second++, t);
  EXPECT_EQ(reader.period(), 1.0);
  EXPECT_EQ(countWarnings("System time offset detected, time difference is 2"), 1);
}

TEST_F(GpsNmeaParserTest, TakeSecondSearchesFromTheLastTakenEntry) {
  reader.storeSecondForTest(7, 1.0);
  reader.storeSecondForTest(8, 2.0);
  reader.storeSecondForTest(9, 3.0);
  ReceivedSecond got;
  ASSERT_TRUE(reader.takeSecond(9, got));
  EXPECT_EQ(got.time, 3.0);
  ASSERT_TRUE(reader.takeSecond(7, got));
  EXPECT_EQ(got.time, 1.0);
  reader.storeSecondForTest(10, 4.0);
  reader.storeSecondForTest(11, 5.0);  // overwrites the entry of 7
  EXPECT_TRUE(reader.takeSecond(8, got));
  EXPECT_FALSE(reader.takeSecond(7, got));
  EXPECT_TRUE(reader.takeSecond(11, got));
  EXPECT_EQ(got.time, 5.0);
}

}  // namespace
