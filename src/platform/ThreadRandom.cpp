/*
 * A linear congruential generator whose state is thread_local, so threads never share or race on
 * it, plus a seed taken from the calendar time.
 */
#include "platform/ThreadRandom.h"

#include <ctime>

namespace {
thread_local uint32_t state = 1;
}

namespace Platform {

void seedThreadRandom(uint32_t seed) noexcept { state = seed; }

int threadRandom() noexcept {
  // Unsigned arithmetic wraps modulo 2^32. Example: from state 1 the new state is 2745024, and
  // 2745024 >> 16 = 41.
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

uint32_t calendarSeconds() noexcept { return static_cast<uint32_t>(time(nullptr)); }

}  // namespace Platform
