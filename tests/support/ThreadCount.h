#pragma once

#include <dirent.h>

#include "support/Eventually.h"

// Entries of a /proc folder of this process: "/proc/self/task" (threads) or "/proc/self/fd"
// (descriptors, the listing's own included).
inline int procEntries(const char* folder) {
  DIR* entries = opendir(folder);
  if (entries == nullptr) return -1;
  int n = 0;
  while (const dirent* entry = readdir(entries)) n += entry->d_name[0] != '.' ? 1 : 0;
  closedir(entries);
  return n;
}

inline int threadCount() { return procEntries("/proc/self/task"); }

// The thread count once it is `expected`, or the count when the wait gives up (a thread
// that was left running). A joined thread stays listed for a moment after its join
// returned: the kernel wakes the joiner as the thread lets go of its memory, and unlists
// it only later in its exit, which a busy machine can put off for a while.
inline int settledThreadCount(int expected) {
  eventually([&] { return threadCount() == expected; });
  return threadCount();
}
