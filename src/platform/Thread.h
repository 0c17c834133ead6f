#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace Platform {

// Thread priorities in the system's scale: -2 lowest, -1 below normal, 0 normal,
// 1 above normal, 2 highest. On Linux they become nice values +10, +5, 0, -5, -10.
int niceForPriority(int priority) noexcept;

// Starts a thread that first names itself (cut to 15 characters), sets its nice
// value (always: Linux threads inherit their creator's value) and, when
// affinityMask is not 0, binds itself to those processors; then runs body.
// Failures of the three settings are ignored.
std::thread startThread(std::string name, int priority, uint64_t affinityMask, std::function<void()> body);

// Sets the calling thread's priority (nice value); failures are ignored.
void setCurrentThreadPriority(int priority) noexcept;

// Names the calling thread (cut to 15 characters).
void setCurrentThreadName(const char* name) noexcept;

}  // namespace Platform
