/*
 * Tests StampAligner against a driven clock and the GPS NMEA reader the aligner owns, whose
 * period, pulse time and latest second are set directly through publishForTest, or fed as real
 * bursts. Most cases also set the aligner's own fields (resync, samplePos, nextStampPos,
 * expectedCode, lastReceived, matchCount) and then call step with a block length and sample rate.
 * They check the returned flag, the offset and code it writes, the stats, and the logged messages.
 * Members are built in declaration order, so the driven clock is installed before the aligner
 * exists and removed only after it is destroyed.
 */
#include "gps/StampAligner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "codec/support/CodecTestConfig.h"
#include "gps/GpsTestSupport.h"
#include "logging/TessarynStatus.h"

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

class StampAlignerTest : public ::testing::Test {
 protected:
  StampAlignerTest() : aligner(&cfg.instance()) {
    // A status object is installed so the statistics that step publishes can be read back through
    // getTimeStampStats.
    cfg.instance().setStatus(std::make_shared<TessarynStatus>(&cfg.instance()));
  }

  GpsNmeaTimeReader& reader() { return aligner.nmeaReader(); }

  // A reader with GPS time: period 1 s, the latest second's burst `ageSeconds` ago.
  void gpsTime(int32_t second, double ageSeconds = 0.2) {
    // The pulse time is now less the age: an age of 0.2 puts the burst 200 ms in the past.
    reader().publishForTest(1.0, clock.now() - static_cast<int64_t>(ageSeconds * 1e9), second);
  }

  // A step whose block holds the next boundary (the alignment state set directly).
  bool boundaryStep(int32_t received, float& offset, int32_t& code) {
    gpsTime(received);
    // Clearing resync makes the step treat this as a later boundary, not the first after a reset.
    aligner.resync = false;
    aligner.samplePos = 0.0;
    // With samplePos 0, a boundary at sample 100 and a 2040-sample block, the boundary always
    // falls inside this step's block.
    aligner.nextStampPos = 100.0;
    return aligner.step(2040, 192000.0, offset, code);
  }

  int countLogged(int level, const std::string& prefix) {
    int n = 0;
    for (const auto& [l, text] : cfg.logLines()) n += (l == level && text.rfind(prefix, 0) == 0) ? 1 : 0;
    return n;
  }

  GpsTest::DrivenClock clock;
  CodecTest::CodecTestConfig cfg;
  StampAligner aligner;
};

TEST_F(StampAlignerTest, InactiveWithoutRatePeriodOrPulse) {
  float offset = -1.0f;
  int32_t code = 0;
  struct Case {
    double rate, period;
    int64_t pulse;
  };
  // Each case zeroes exactly one of the rate, the period or the pulse time.
  const Case cases[] = {{0.0, 1.0, 5}, {192000.0, 0.0, 5}, {192000.0, 1.0, 0}};
  // A marker value that shows an inactive step does not advance the sample position.
  aligner.samplePos = 123.0;
  for (const Case& c : cases) {
    reader().publishForTest(c.period, c.pulse, 100);
    EXPECT_FALSE(aligner.step(2040, c.rate, offset, code));
    EXPECT_EQ(aligner.samplePos, 123.0);
    EXPECT_FALSE(aligner.stats.active);
    EXPECT_EQ(aligner.stats.state, 0);
  }
  EXPECT_EQ(offset, -1.0f);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(cfg.instance().getTimeStampStats().active);
}

TEST_F(StampAlignerTest, FirstBoundaryAfterAResetTakesTheNearestSecond) {
  // A burst 0.3 s old rounds to second 1000 itself. One 0.7 s old is nearer the following second,
  // 1001.
  for (const auto& [age, expected] : {std::pair{0.3, 1000}, std::pair{0.7, 1001}}) {
    aligner.reset();
    gpsTime(1000, age);
    float offset = -1.0f;
    int32_t code = 0;
    EXPECT_FALSE(aligner.step(2040, 192000.0, offset, code));
    EXPECT_LT(std::fabs(offset), 1e-4f);
    EXPECT_EQ(code, expected) << age;
    EXPECT_EQ(aligner.expectedCode, expected + 1);
    EXPECT_TRUE(aligner.stats.active);
    EXPECT_EQ(aligner.stats.state, 0);
    // The next boundary is one GPS second of samples further on.
    EXPECT_EQ(aligner.nextStampPos, 192000.0);
  }
}

TEST_F(StampAlignerTest, PathTable) {
  enum Path { kNormal, kInitialLock, kOutOfSync, kSilent, kFarOff };
  struct Case {
    const char* name;
    int32_t expected, lastReceived, lastBad, received;
    Path path;
  };
  // Columns are expected code, last received, last bad received and received. An expected code of
  // 0 reads as not locked, and the ranges in the names are the distance between received and
  // expected.
  const Case cases[] = {
      {"d <= 1", 500, 499, -1, 501, kNormal},
      {"2..60, received unchanged", 500, 530, -1, 530, kNormal},
      {"2..60, changed, not locked", 0, 7, -1, 30, kInitialLock},
      {"2..60, changed, locked", 500, 499, -1, 530, kOutOfSync},
      {"> 60, not locked, changed", 0, 0, -1, 4000, kInitialLock},
      {"> 60, not locked, unchanged", 0, 4000, -1, 4000, kNormal},
      {"> 60, locked, same bad value", 500, 499, 9000, 9000, kSilent},
      {"> 60, locked, new bad value", 500, 499, 8000, 9000, kFarOff},
  };
  int outOfSync = 0, farOff = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aligner.reset();
    aligner.expectedCode = c.expected;
    aligner.lastReceived = c.lastReceived;
    aligner.lastBadReceived = c.lastBad;
    // A non-zero match count shows which paths keep it and which reset it to 0.
    aligner.matchCount = 3;
    float offset = -1.0f;
    int32_t code = -1;
    boundaryStep(c.received, offset, code);
    switch (c.path) {
      case kNormal:
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(aligner.stats.state, 2);
        EXPECT_EQ(aligner.lastReceived, c.received);
        break;
      case kInitialLock:
        // The burst is 0.2 s old, so the nearest second is the received one itself.
        EXPECT_EQ(code, c.received);  // burst 0.2 s old
        EXPECT_EQ(aligner.stats.state, 0);
        EXPECT_EQ(aligner.matchCount, 3);  // kept
        EXPECT_EQ(aligner.offsetMeans[0].skip, 5);
        break;
      case kOutOfSync:
        ++outOfSync;
        EXPECT_EQ(code, -1);
        EXPECT_EQ(aligner.expectedCode, 0);
        EXPECT_EQ(aligner.matchCount, 0);
        break;
      case kSilent:
        EXPECT_EQ(code, -1);
        EXPECT_EQ(aligner.expectedCode, c.expected);
        break;
      case kFarOff:
        ++farOff;
        EXPECT_EQ(code, -1);
        EXPECT_EQ(aligner.expectedCode, 0);
        EXPECT_EQ(aligner.lastBadReceived, c.received);
        break;
    }
    clock.advance(0.01);
  }
  // Only the out-of-sync and far-off paths log errors, one per case taking them.
  EXPECT_EQ(countLogged(TessaLogger::kError, "GPS pulses out of sync, expected 500, received 530"), outOfSync);
  EXPECT_EQ(countLogged(TessaLogger::kError, "GPS pulse: expected 500, received 9000, offset more than 60 seconds"),
            farOff);
}

TEST_F(StampAlignerTest, BoundaryAtTheBlockEndAndTheReceptionDelay) {
  float offset = -1.0f;
  int32_t code = 0;
  gpsTime(10, 0.0);
  aligner.resync = false;
  aligner.samplePos = 0.0;
  aligner.nextStampPos = 2040.0;
  aligner.step(2040, 192000.0, offset, code);
  // A boundary exactly at the block length still counts as inside the block: the offset is 2040.
  EXPECT_EQ(offset, 2040.0f);
  // The anchor at rate 1: the time to the next second less the whole milliseconds of delay.
  for (const auto& [delay, expected] : {std::pair{0.0f, 1.0f}, std::pair{0.0015f, 0.999f}, std::pair{0.0019f, 0.999f}}) {
    cfg.instance().encoderSettings.gpsReceptionDelay = delay;
    aligner.reset();
    gpsTime(10, 0.0);
    offset = -1.0f;
    aligner.step(2, 1.0, offset, code);
    EXPECT_FLOAT_EQ(offset, expected) << delay;
  }
}

TEST_F(StampAlignerTest, CodesWrapAndTheStepAfterReLocks) {
  float offset = 0.0f;
  int32_t code = 0;
  aligner.expectedCode = 86399;
  aligner.lastReceived = 86398;
  aligner.matchCount = 12;
  boundaryStep(86398, offset, code);
  EXPECT_EQ(code, 86399);
  // Stamping 86399 makes the next expected code wrap to 0.
  EXPECT_EQ(aligner.expectedCode, 0);
  // 0 reads as "not locked": a changed second more than one away re-locks, keeping the count.
  boundaryStep(86399, offset, code);
  EXPECT_EQ(code, 86399);
  EXPECT_EQ(aligner.matchCount, 12);
  EXPECT_EQ(aligner.offsetMeans[3].skip, 5);
}

TEST_F(StampAlignerTest, OffsetEstimateAndPulseOffsets) {
  // With a mean of 0.5 held at the stamp position 0, the eighth estimate of 0.0 moves the position
  // to 96000, half of 192000, with weight 0.9.
  for (int i = 0; i < 7; ++i) aligner.updateOffsetEstimate(192000.0, 1.0, 0.5);
  EXPECT_EQ(aligner.nextStampPos, 0.0);
  EXPECT_EQ(aligner.matchCount, 7);
  aligner.updateOffsetEstimate(192000.0, 1.0, 0.0);
  EXPECT_EQ(aligner.nextStampPos, 96000.0);
  EXPECT_EQ(aligner.estimateWeight, 0.9);
  for (int i = 8; i < 31; ++i) aligner.updateOffsetEstimate(192000.0, 1.0, 0.0);
  const double e31 = aligner.nextStampPos;
  // From the 32nd call on, the estimate no longer moves the position; only the count grows.
  aligner.updateOffsetEstimate(192000.0, 1.0, 3.0);  // the 32nd only counts
  EXPECT_EQ(aligner.nextStampPos, e31);
  EXPECT_EQ(aligner.matchCount, 32);

  // Clearing every skip makes each added offset reach the means at once.
  for (SmoothedMean& mean : aligner.offsetMeans) mean.skip = 0;
  aligner.addPulseOffset(10.5);
  // Offsets of 10.5 and -11.0 are each logged as large and leave the mean at 0. The later 0.25 is
  // taken.
  aligner.addPulseOffset(-11.0);
  EXPECT_EQ(aligner.offsetMeans[7].value(), 0.0);
  aligner.addPulseOffset(0.25);
  EXPECT_EQ(aligner.offsetMeans[7].value(), 0.25);
  EXPECT_EQ(countLogged(TessaLogger::kWarning, "Large pulse offset: "), 2);
}

TEST_F(StampAlignerTest, TimestampErrorResetsSilentlyWithoutCountingTheBlock) {
  const int64_t t = clock.now();
  GpsTest::feedBurst(reader(), 100, t);
  // The same second twice raises the reader's timestamp error, which the next step consumes.
  GpsTest::feedBurst(reader(), 100, t + kSecondNs);  // the same second again
  ASSERT_TRUE(reader().timestampErrorRaised());
  aligner.expectedCode = 100;
  aligner.matchCount = 9;
  float offset = -1.0f;
  int32_t code = 0;
  EXPECT_FALSE(boundaryStep(100, offset, code));
  EXPECT_EQ(offset, -1.0f);
  EXPECT_FALSE(aligner.stats.active);
  EXPECT_EQ(aligner.samplePos, 0.0);
  EXPECT_EQ(aligner.matchCount, 0);
  EXPECT_FALSE(reader().timestampErrorRaised());
}

// Good seconds every second: the aligner converges and stamps from the 33rd offset on, one
// stamp per second with consecutive codes; the statistics reach the status object.
TEST_F(StampAlignerTest, LocksAfterThirtyThreeOffsetsWithConsecutiveCodes) {
  const double rate = 192000.0;
  const uint32_t n = 2040;
  // 2040 samples at 192000 Hz take 10.625 ms, so 94 blocks make about one second and the loop runs
  // about 45 seconds.
  const int64_t blockNs = static_cast<int64_t>(n / rate * 1e9);
  int64_t nextSecondNs = clock.now() + kSecondNs / 3;
  int32_t second = 40000;
  // Seeds the reader with a second 0.6 s old, before the first published second a third of a
  // second in.
  gpsTime(second - 1, 0.6);
  int firstTrueBlock = -1;
  int32_t lastCode = -1;
  int stamps = 0;
  for (int block = 0; block < 94 * 45; ++block) {
    clock.advance(static_cast<double>(blockNs) / 1e9);
    if (clock.now() >= nextSecondNs) {
      reader().publishForTest(1.0, nextSecondNs, second);
      // Each new second is published for step and stored for takeSecond.
      reader().storeSecondForTest(second, static_cast<double>(nextSecondNs) / 1e9);
      ++second;
      nextSecondNs += kSecondNs;
    }
    float offset = -1.0f;
    int32_t code = -1;
    const bool stamped = aligner.step(n, rate, offset, code);
    // A step reports a stamp only once more than 32 offsets have been matched and the code and
    // offset are valid.
    EXPECT_EQ(stamped, aligner.matchCount > 32 && code >= 0 && offset >= 0.0f);
    if (stamped) {
      if (firstTrueBlock < 0) firstTrueBlock = block;
      if (lastCode >= 0) {
        EXPECT_EQ(code, lastCode + 1);
      }
      EXPECT_LE(offset, static_cast<float>(n));
      lastCode = code;
      ++stamps;
    }
  }
  ASSERT_GT(firstTrueBlock, 0);
  // The first stamp comes about 33 seconds of blocks in, within two seconds either way.
  EXPECT_NEAR(firstTrueBlock / 94.0, 33.0, 2.0);
  EXPECT_GE(stamps, 10);
  const TimeStampStats published = cfg.instance().getTimeStampStats();
  EXPECT_TRUE(published.active);
  EXPECT_EQ(published.state, 1);
  EXPECT_EQ(published.sampleRate, 192000.0f);
  EXPECT_LT(std::fabs(published.meanOffset), 0.05f);  // within a few blocks
  EXPECT_NEAR(published.receivedAtStamp, lastCode, 1);
}

}  // namespace
