#include "audio/AudioClock.h"

#include <atomic>

#include "platform/Clock.h"

namespace AudioClock {
namespace {
std::atomic<Source> replacement{nullptr};  // relaxed: swapped only by tests while nothing measures
}

int64_t nowNs() noexcept {
  const Source source = replacement.load(std::memory_order_relaxed);
  return source != nullptr ? source() : Platform::performanceCounterNs();
}

void setSourceForTest(Source source) noexcept { replacement.store(source, std::memory_order_relaxed); }

}  // namespace AudioClock
