/*
 * Turns an alignment record and an uptime into the status-page texts, showing the aligned second
 * when the NMEA second lies less than the match window ahead of it.
 */
#include "logging/TimeStampStatusTexts.h"

#include <chrono>
#include <cstdio>

namespace {
constexpr int64_t kSecondsPerDay = 86400;
// A NMEA second less than this ahead of the aligned one counts as matched.
constexpr int64_t kMatchWindowSeconds = 5;

void formatTimeOfDay(char (&out)[64], uint32_t second, const char* suffix) noexcept {
  // Hours are not zero-padded; e.g. second 3725 gives 1:02:05.
  std::snprintf(out, sizeof out, "%u:%02u:%02u%s", second / 3600, second / 60 % 60, second % 60, suffix);
}
}  // namespace

int64_t uptimeSeconds() noexcept {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
}

TimeStampStatusTexts makeTimeStampStatusTexts(const TimeStampStats& stats, int64_t uptime) noexcept {
  TimeStampStatusTexts texts;
  const int64_t days = uptime / kSecondsPerDay;
  const int64_t rest = uptime % kSecondsPerDay;
  // E.g. an uptime of 90061 gives 1 day, 1:01:01.
  std::snprintf(texts.uptime, sizeof texts.uptime, "%lld day%s, %lld:%02lld:%02lld", static_cast<long long>(days),
                days == 1 ? "" : "s", static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));

  texts.gpsLock = stats.state == 1;
  texts.nmeaPresent = stats.active;

  const uint32_t aligned = static_cast<uint32_t>(stats.receivedAtStamp);
  const uint32_t nmea = static_cast<uint32_t>(stats.latestReceived);
  // The difference is taken modulo a day so a wrap past midnight still matches: aligned 86399 and
  // nmea 2 give ahead 3.
  const int64_t ahead = ((int64_t{nmea} - int64_t{aligned}) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  if (ahead < kMatchWindowSeconds) {
    formatTimeOfDay(texts.nmeaTime, aligned, "");
  } else {
    formatTimeOfDay(texts.nmeaTime, nmea, " (not matched to pulse)");
  }

  std::snprintf(texts.offset, sizeof texts.offset, "%.3f seconds", static_cast<double>(stats.meanOffset));
  // Without NMEA time, samples stays empty because the struct starts zeroed.
  if (texts.nmeaPresent) {
    std::snprintf(texts.samples, sizeof texts.samples, "%.1f samples", static_cast<double>(stats.sampleRate));
  }
  return texts;
}
