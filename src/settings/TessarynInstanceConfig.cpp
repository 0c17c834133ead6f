/*
 * Implements the instance config's lock-guarded accessors. The status pointer and the time-stamp
 * statistics each sit behind their own mutex, so a reader always gets a whole copy. The destructor
 * drops the status and every sample hook.
 */
#include "settings/TessarynInstanceConfig.h"

#include <cstring>

#include "logging/TessarynStatus.h"

TessarynInstanceConfig::TessarynInstanceConfig() {
  // Zero, not the alignment's own starting values: nothing has been reported yet.
  std::memset(static_cast<void*>(&timeStampStats), 0, sizeof timeStampStats);
}

TessarynInstanceConfig::~TessarynInstanceConfig() {
  // Released through setStatus, so the release happens under statusMutex like every other write.
  setStatus(nullptr);
  for (auto& hook : sampleHooks) hook.reset();
}

std::shared_ptr<TessarynStatus> TessarynInstanceConfig::getStatus() const {
  std::lock_guard lock(statusMutex);
  return status;
}

void TessarynInstanceConfig::setStatus(std::shared_ptr<TessarynStatus> newStatus) {
  std::lock_guard lock(statusMutex);
  status = std::move(newStatus);
}

void TessarynInstanceConfig::setTimeStampStats(const TimeStampStats& stats) noexcept {
  std::lock_guard lock(statsMutex);
  timeStampStats = stats;
}

TimeStampStats TessarynInstanceConfig::getTimeStampStats() const noexcept {
  std::lock_guard lock(statsMutex);
  return timeStampStats;
}
