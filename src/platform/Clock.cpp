/*
 * Thin wrappers over clock_gettime and localtime_r that fold seconds plus nanoseconds into a
 * single integer or floating count.
 */
#include "platform/Clock.h"

#include <time.h>

namespace Platform {

int64_t performanceCounterNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

double performanceCounterSeconds() noexcept {
  return static_cast<double>(performanceCounterNs()) * 1e-9;
}

int64_t systemTime100ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Nanoseconds are cut to whole 100-ns ticks: 1 s plus 250 ns gives 10,000,002.
  return int64_t{ts.tv_sec} * 10000000 + ts.tv_nsec / 100;
}

bool toLocalTime(std::time_t seconds, std::tm& out) noexcept {
  return localtime_r(&seconds, &out) != nullptr;
}

}  // namespace Platform
