#pragma once

#include <cstdint>

// The decisions of the pacing thread, apart from its threads and clock: every
// function takes the current steady-clock time in nanoseconds.

// Allowed queueing delay in milliseconds, single precision in this order:
// 1.5 x the time m packets of one block's nominal size (R kbit/s over 2040
// samples at fs Hz) take at L bytes per second, plus 50.99 ms, truncated.
int32_t allowedDelayMs(int32_t sampleRateHz, int32_t bitRateKbps, int32_t redundancyCount,
                       uint32_t rateLimitBytesPerSecond) noexcept;

// Time `bytes` occupy at the limit: bytes / L x 1e9 ns, double precision, truncated.
int64_t transmissionTimeNs(uint64_t bytes, uint32_t rateLimitBytesPerSecond) noexcept;

// The drop test for a redundancy packet at the head of the queue: true when the
// newest queued packet (queued at newestEnqueueNs) would leave after its deadline
// once the queuedBytes ahead of and including it have gone out at the limit.
bool headMustBeDropped(int64_t newestEnqueueNs, int32_t allowedDelayMs, int64_t nowNs, uint64_t queuedBytes,
                       uint32_t rateLimitBytesPerSecond) noexcept;

// The limiter state and the send schedule.
class PacingSchedule {
 public:
  enum class LimitChange { kNone, kEnabled, kDisabled };

  struct Wait {
    int64_t sleepMs = 0;           // whole milliseconds to sleep before sending (0 to 100)
    bool clockReport = false;      // the schedule was more than 100 ms ahead; send at once
    int64_t clockOffsetNs = 0;     // how far ahead it was
  };

  explicit PacingSchedule(int64_t startNs) noexcept : nextSendNs(startNs) {}

  // At every wake-up with the limit read afresh; reports a switch on or off.
  // An inactive limiter leaves the schedule where it stood.
  LimitChange updateLimit(uint32_t rateLimitBytesPerSecond) noexcept;

  // Before sending: how long to wait, or a clock report after which the schedule
  // restarts at now.
  Wait waitBeforeSend(int64_t nowNs) noexcept;

  // After sending `bytes`: the schedule continues while packets are queued, and
  // restarts from `nowNs` when the ring ran empty.
  void afterSend(uint32_t bytes, uint32_t rateLimitBytesPerSecond, bool ringEmpty, int64_t nowNs) noexcept;

  bool limiterActive() const noexcept { return active; }
  int64_t nextSendTimeNs() const noexcept { return nextSendNs; }

 private:
  int64_t nextSendNs;
  bool active = false;
};
