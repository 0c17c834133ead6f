#pragma once

#include <cstdint>
#include <ctime>

namespace Platform {

// Performance counter: CLOCK_MONOTONIC in nanoseconds.
int64_t performanceCounterNs() noexcept;
// CLOCK_MONOTONIC in whole milliseconds, for deadlines.
inline int64_t monotonicMilliseconds() noexcept { return performanceCounterNs() / 1000000; }
// Performance counter in seconds (double), for rate measurements and time-outs.
double performanceCounterSeconds() noexcept;
// System time in 100-ns ticks since 1970-01-01 00:00:00 UTC (CLOCK_REALTIME).
int64_t systemTime100ns() noexcept;
// Local time of a time_t; thread-safe (localtime_r). False when it cannot convert.
bool toLocalTime(std::time_t seconds, std::tm& out) noexcept;

}  // namespace Platform
