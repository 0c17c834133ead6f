/*
 * Drives one stamp per GPS second into the audio stream. step keeps samplePos measured from the
 * last boundary, predicts the pending boundary in nextStampPos and checks the reader's latest
 * second against expectedCode. It also measures offsets between a stamp's processing time and its
 * second's smoothed arrival. Those offsets feed eight exponential means whose average steers the
 * next prediction, and matches 8 to 31 also pull nextStampPos directly through
 * updateOffsetEstimate. reset clears every alignment field and the reader's rate estimate, and
 * start resets before the reader thread runs.
 */
#include "gps/StampAligner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "audio/AudioClock.h"
#include "logging/LogEntry.h"
#include "logging/TessarynStatus.h"
#include "settings/TessarynInstanceConfig.h"

StampAligner::StampAligner(TessarynInstanceConfig* owner)
    : config(owner), reader(std::make_unique<GpsNmeaTimeReader>(owner)) {
  // Eight means with gains 0.001·2^k (0.001, 0.002 … 0.128), so their average mixes quick and slow
  // responses to the same offsets; each starts empty and ignores its first 6 inputs.
  for (int k = 0; k < 8; ++k) {
    SmoothedMean& mean = offsetMeans[k];
    mean.harmonic = false;
    mean.gain = 0.001 * static_cast<double>(1 << k);
    mean.decay = 1.0 - mean.gain;
    mean.empty(6);
  }
  reader->resetRateEstimate();
}

StampAligner::~StampAligner() { reader.reset(); }

void StampAligner::start() {
  if (started) return;
  reset();
  // started is set before the thread starts; if reader->start throws, it is cleared again and the
  // exception passes on.
  started = true;
  try {
    reader->start();
  } catch (...) {
    started = false;
    throw;
  }
}

void StampAligner::stop() noexcept {
  reader->stop();
  started = false;
}

void StampAligner::reset() noexcept {
  resync = true;
  nextStampPos = 0.0;
  samplePos = 0.0;
  expectedCode = 0;
  lastReceived = 0;
  for (SmoothedMean& mean : offsetMeans) mean.empty(6);
  sentIndex = 0;
  matchCount = 0;
  estimateWeight = 1.0;
  // -1: no bad second remembered yet, so the first far-off second is logged.
  lastBadReceived = -1;
  for (SentStamp& sent : sentStamps) sent.valid = false;
  reader->resetRateEstimate();
}

void StampAligner::publishStatistics() noexcept {
  // The reader's atomic latest second is copied on this thread, so only step writes the record
  // handed to the status object.
  stats.latestReceived = reader->latestSecond();
  const std::shared_ptr<TessarynStatus> status = config->getStatus();
  if (status) status->setTimeStampStats(stats);
}

void StampAligner::addPulseOffset(double offsetSeconds) noexcept {
  // Offsets beyond ±10 s are logged and dropped, so one wrong match cannot pull all eight means.
  if (offsetSeconds > 10.0 || offsetSeconds < -10.0) {
    config->logger.log(TessaLogger::kWarning, "Large pulse offset: {}, ignoring pulse", offsetSeconds);
    return;
  }
  for (SmoothedMean& mean : offsetMeans) mean.add(offsetSeconds);
}

void StampAligner::updateOffsetEstimate(double rate, double period, double offsetSeconds) noexcept {
  const int32_t n = matchCount;
  matchCount = n + 1;
  // Only matches 8 to 31 (n = 7 .. 30) blend a direct prediction into nextStampPos. Example: rate
  // 48000, period 1.0, offset 0.001, w = 1 gives (48048 + old) / 2; w shrinks by 0.9 each time, so
  // the 24th blend uses w = 0.9^23 ≈ 0.089.
  if (n >= 7 && n <= 30) {
    const double w = estimateWeight;
    nextStampPos = ((period + offsetSeconds) * rate * w + nextStampPos) / (1.0 + w);
    estimateWeight = w * 0.9;
  }
}

bool StampAligner::step(uint32_t n, double rate, float& offset, int32_t& code) noexcept {
  TessaLogger::Logger& logger = config->logger;
  // Step 1 and 2: no GPS time yet.
  const int64_t now = AudioClock::nowNs();
  const double period = reader->period();
  const int64_t lastPulseNs = reader->lastPulseNs();
  // Without a rate, a GPS period or any pulse there is no stamp; the statistics show inactive.
  if (!(rate > 0.0) || !(period > 0.0) || lastPulseNs <= 0) {
    stats.active = false;
    stats.state = 0;
    publishStatistics();
    return false;
  }
  // Step 3 to 5.
  const float delaySeconds = config->encoderSettings.gpsReceptionDelay.load(std::memory_order_relaxed);
  // Reception delay truncated to whole milliseconds: 0.1234 s gives 123.
  const auto delayMs = static_cast<int64_t>(delaySeconds * 1000.0f);
  const double end = samplePos + static_cast<double>(n);
  if (resync) {
    resync = false;
    // Kept as it has always been: the time to the next second is divided by the rate, so
    // the term stays below 1e-4 sample and the first stamp falls on the block's first
    // sample; the initial lock then gives it the nearest second.
    const int64_t untilNs =
        lastPulseNs + static_cast<int64_t>(std::trunc(period * 1000.0)) * 1'000'000 - delayMs * 1'000'000 - now;
    // With untilNs = 0.5e9 and rate 48000 the added term is about 1.04e-5, so nextStampPos stays
    // at samplePos.
    nextStampPos = samplePos + static_cast<double>(untilNs) / 1e9 / rate;
  }
  // Step 6 and 7.
  if (nextStampPos > end) {
    samplePos = end;
    return false;
  }
  // A timestamp error from the reader drops the whole alignment; the next step starts again with
  // resync.
  if (reader->takeTimestampError()) {
    stats.active = false;
    stats.state = 0;
    reset();
    return false;
  }
  // Step 8 to 10.
  samplePos = end;
  const int32_t received = reader->latestSecond();
  stats.receivedAtStamp = received;
  const int64_t d = std::llabs(static_cast<int64_t>(received) - expectedCode);
  bool initialLock = false;
  // d picks the case. Within 1 second the received second counts as matching. At 2 to 60 seconds
  // it is a new lock while unlocked, or a loss of sync once locked, and only when the reader moved
  // on. Farther away it locks if unlocked, or switches off. Example: expected 100, received 103
  // newly → error and reset.
  if (d <= 1) {
  } else if (d <= 60) {
    if (received != lastReceived) {
      if (expectedCode == 0) {
        initialLock = true;
      } else {
        logger.log(TessaLogger::kError, "GPS pulses out of sync, expected {}, received {}", expectedCode, received);
        reset();
        return false;
      }
    }
  } else if (expectedCode == 0) {
    initialLock = received != lastReceived;
  } else {
    // The same far-off second again: return without another log or reset.
    if (received == lastBadReceived) return false;
    logger.log(TessaLogger::kError,
               "GPS pulse: expected {}, received {}, offset more than 60 seconds - switching off until good pulses "
               "arrive again",
               expectedCode, received);
    reset();
    lastBadReceived = received;
    return false;
  }
  // Step 11 and 12.
  if (initialLock) {
    stats.state = 0;
    stats.active = true;
    const int32_t r = reader->latestSecond();
    // More than half a second after the last pulse, the boundary belongs to the next second.
    // Example: r = 86399, 0.7 s after the pulse → 0.
    expectedCode = static_cast<double>(now - reader->lastPulseNs()) / 1e9 > 0.5 ? (r + 1) % 86400 : r;
    for (SentStamp& sent : sentStamps) sent.valid = false;
    for (SmoothedMean& mean : offsetMeans) mean.empty(5);
  } else {
    stats.active = true;
    stats.state = matchCount < 20 ? 2 : (matchCount < 32 ? 4 : 1);
  }
  lastReceived = received;
  // Step 13: seconds that arrived after their stamp was sent.
  for (int i = 0; i < 4; ++i) {
    // The walk starts after sentIndex, at the oldest of the four slots. Example: arrival 1000.130,
    // sent 1000.000, delay 100 ms → offset 0.030 s.
    SentStamp& sent = sentStamps[(sentIndex + 1 + i) % 4];
    ReceivedSecond got;
    if (sent.valid && reader->takeSecond(sent.code, got)) {
      const double off = ((got.time - sent.sentTime) * 1000.0 - static_cast<double>(delayMs)) / 1000.0;
      addPulseOffset(off);
      updateOffsetEstimate(rate, period, off);
      logger.log(TessaLogger::kDebug, "Already sent but seen now {} {}", off, sent.code);
      sent.valid = false;
    }
  }
  // Step 14 to 17.
  offset = static_cast<float>(nextStampPos - (end - static_cast<double>(n)));
  samplePos = end - nextStampPos;
  double meanSum = 0.0;
  for (const SmoothedMean& mean : offsetMeans) meanSum += mean.value();
  const double m = meanSum / 8.0;
  stats.meanOffset = static_cast<float>(m);
  // Below 8 or from 32 matches the next boundary is one period of samples plus 0.25 % of the mean
  // offset. Example: rate 48000, m = 0.002 s → 0.24 samples; the limit is 48000/19000 ≈ 2.53, so
  // it is not clamped.
  if (matchCount < 8 || matchCount >= 32) {
    const double limit = rate * correctionLimit;
    const double correction = std::clamp(0.0025 * rate * m, -limit, limit);
    nextStampPos = rate * period + correction;
  }
  stats.sampleRate = static_cast<float>(rate);
  // Step 18.
  ReceivedSecond arrived;
  // If this second already arrived, its offset is arrival minus delay minus now. Otherwise the
  // stamp is kept in the next of four slots for the catch-up loop of later blocks.
  if (reader->takeSecond(expectedCode, arrived)) {
    const double off =
        ((arrived.time * 1000.0 - static_cast<double>(delayMs)) * 1e6 - static_cast<double>(now)) / 1e9;
    addPulseOffset(off);
    updateOffsetEstimate(rate, period, off);
    logger.log(TessaLogger::kDebug, "Sending out stamp that's already received through NMEA {} {}", off,
               arrived.second);
  } else {
    sentIndex = (sentIndex + 1) % 4;
    sentStamps[sentIndex] = SentStamp{expectedCode, static_cast<double>(now) / 1e9, true};
    logger.log(TessaLogger::kDebug, "Sending out stamp that's not yet arrived {}, next expected {}",
               reader->latestSecond(), expectedCode);
  }
  // Step 19 to 22.
  code = expectedCode;
  // The second of day wraps from 86399 to 0.
  expectedCode = (expectedCode + 1) % 86400;
  logger.log(TessaLogger::kDebug, "Stamped code {}, latest received {}", code, reader->latestSecond());
  publishStatistics();
  // True only after more than 32 measured offsets.
  return matchCount > 32;
}
