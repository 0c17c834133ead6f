/*
 * Pure arithmetic for the pacing thread: a delay budget, the time bytes take at the limit, and a
 * drop test built from both. A send schedule is kept in nextSendNs: waitBeforeSend reads it and
 * afterSend advances it. updateLimit only tracks whether the limit is on.
 */
#include "net/PacingSchedule.h"

int32_t allowedDelayMs(int32_t sampleRateHz, int32_t bitRateKbps, int32_t redundancyCount,
                       uint32_t rateLimitBytesPerSecond) noexcept {
  const float a = 2040.0f / static_cast<float>(sampleRateHz);
  const float b = static_cast<float>(bitRateKbps) * 1000.0f;
  float x = static_cast<float>(redundancyCount) * b * a;
  const float y = static_cast<float>(rateLimitBytesPerSecond) * 8.0f;
  // Example: with 48000 Hz, 128 kbit/s, m = 2 and L = 1,000,000, the terms are a = 0.0425, x =
  // 10880 and y = 8e6. That gives 10880 / 8e6 x 1500 = 2.04, plus 50.99 = 53.03, which truncates
  // to 53 ms.
  x = x / y * 1500.0f + 50.99f;
  return static_cast<int32_t>(x);
}

int64_t transmissionTimeNs(uint64_t bytes, uint32_t rateLimitBytesPerSecond) noexcept {
  // Example: 1500 bytes at 1,000,000 B/s gives 1,500,000 ns.
  return static_cast<int64_t>(static_cast<double>(bytes) / static_cast<double>(rateLimitBytesPerSecond) * 1e9);
}

bool headMustBeDropped(int64_t newestEnqueueNs, int32_t allowedDelayMs, int64_t nowNs, uint64_t queuedBytes,
                       uint32_t rateLimitBytesPerSecond) noexcept {
  const int64_t deadline = newestEnqueueNs + int64_t{allowedDelayMs} * 1000000;
  const int64_t leaving = nowNs + transmissionTimeNs(queuedBytes, rateLimitBytesPerSecond);
  return deadline - leaving < 0;
}

PacingSchedule::LimitChange PacingSchedule::updateLimit(uint32_t rateLimitBytesPerSecond) noexcept {
  const bool on = rateLimitBytesPerSecond > 0;
  // An unchanged state reports kNone, so a switch is reported only once.
  if (on == active) return LimitChange::kNone;
  active = on;
  return on ? LimitChange::kEnabled : LimitChange::kDisabled;
}

PacingSchedule::Wait PacingSchedule::waitBeforeSend(int64_t nowNs) noexcept {
  Wait wait;
  const int64_t delta = nextSendNs - nowNs;
  if (delta <= 0) return wait;
  // More than 100 ms ahead counts as a clock jump: there is no sleep, and the schedule restarts at
  // now.
  if (static_cast<double>(delta) / 1e9 > 0.1) {
    wait.clockReport = true;
    wait.clockOffsetNs = delta;
    nextSendNs = nowNs;
    return wait;
  }
  // Division truncates, so 1.9 ms sleeps 1 ms and less than 1 ms sleeps not at all.
  wait.sleepMs = delta / 1000000;
  return wait;
}

void PacingSchedule::afterSend(uint32_t bytes, uint32_t rateLimitBytesPerSecond, bool ringEmpty, int64_t nowNs) noexcept {
  const int64_t d = transmissionTimeNs(bytes, rateLimitBytesPerSecond);
  // While packets are queued, the schedule adds to the previous send time rather than to now, so a
  // late send is made up by shorter waits afterwards.
  nextSendNs = ringEmpty ? nowNs + d : nextSendNs + d;
}
