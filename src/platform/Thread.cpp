/*
 * Maps the -2..2 priority scale onto per-thread nice values and starts threads that set their own
 * name, priority and CPU affinity before running their body. All three settings act on the calling
 * thread, so they must be made from inside the new thread.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace Platform {

int niceForPriority(int priority) noexcept {
  // Example: 2 gives -10 and -1 gives +5, while an out-of-range 7 is clamped to 2 and also gives
  // -10.
  return -5 * std::clamp(priority, -2, 2);
}

// On Linux, setpriority with a thread id changes only that thread's nice value.
void setCurrentThreadPriority(int priority) noexcept {
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceForPriority(priority));
}

void setCurrentThreadName(const char* name) noexcept {
  char shortName[16] = {};
  // Thread names are limited to 16 bytes including the NUL, and longer names are refused, so the
  // name is cut to 15 characters. The zeroed array keeps the terminator.
  std::strncpy(shortName, name, sizeof shortName - 1);
  (void)pthread_setname_np(pthread_self(), shortName);
}

std::thread startThread(std::string name, int priority, uint64_t affinityMask, std::function<void()> body) {
  return std::thread([name = std::move(name), priority, affinityMask, body = std::move(body)] {
    setCurrentThreadName(name.c_str());
    setCurrentThreadPriority(priority);
    if (affinityMask != 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      // Bit n selects CPU n, and only CPUs 0 to 63 can be chosen. For example, the mask 0x5
      // selects CPUs 0 and 2.
      for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu) {
        if (affinityMask & (uint64_t{1} << cpu)) CPU_SET(cpu, &set);
      }
      (void)pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    body();
  });
}

}  // namespace Platform
