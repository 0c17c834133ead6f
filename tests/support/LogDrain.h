#pragma once

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "logging/LogEntry.h"
#include "logging/Logger.h"

// Waiting until every entry queued before now has reached a capturing sink: a
// marker queued behind them comes out. The sink counts the markers it meets
// (drainMarkerSeen) instead of keeping them. The queue loses an entry while it
// is full, so a lost marker is queued again.
inline constexpr const char* kDrainMarker = "\x01log drained";

inline bool drainMarkerSeen(const char* text, std::atomic<int>& drained) {
  if (!std::string_view(text).starts_with(kDrainMarker)) return false;
  drained.fetch_add(1);
  return true;
}

// Returns once the sink's count reaches `target` (the caller's drains so far).
inline void drainLogger(TessaLogger::Logger& logger, const std::atomic<int>& drained, int target) {
  while (!logger.enqueue(TessaLogger::LogEntry::make(TessaLogger::kDebug, kDrainMarker))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (drained.load() < target) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
