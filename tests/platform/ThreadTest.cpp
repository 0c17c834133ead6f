/*
 * Tests Platform::startThread, which starts a named thread with a priority and an affinity mask,
 * along with niceForPriority and setCurrentThreadPriority. Each case reads the thread's name, nice
 * value or CPU set from inside the started function and compares it after join.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/MissingTool.h"

namespace {
// getpriority may return -1 as a real value, so errno is cleared before the call.
int currentNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

bool canRaisePriority() {
  // Raising priority (lower nice) needs root or CAP_SYS_NICE.
  return geteuid() == 0;
}

cpu_set_t currentAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  return set;
}
}  // namespace

TEST(Thread, NamesItselfCutTo15Characters) {
  const struct {
    const char* given;
    const char* expected;
  } kCases[] = {{"logger", "logger"}, {"a-name-that-is-far-too-long", "a-name-that-is-"}};
  for (const auto& c : kCases) {
    std::string seen;
    Platform::startThread(c.given, 0, 0, [&] {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      seen = name;
    }).join();
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(Thread, PrioritiesBecomeNiceValues) {
  const struct {
    int priority;
    int nice;
  } kCases[] = {{-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.priority);
    EXPECT_EQ(Platform::niceForPriority(c.priority), c.nice);
    int seen = 99;
    Platform::startThread("prio", c.priority, 0, [&] { seen = currentNice(); }).join();
    // Without the right to lower nice, the request is refused and the thread still runs.
    if (c.nice < 0 && !canRaisePriority()) {
      EXPECT_GE(seen, 0);  // refused: ignored, the thread still runs
    } else {
      EXPECT_EQ(seen, c.nice);
    }
  }
}

TEST(Thread, NormalPriorityIsSetEvenWhenTheCreatorRunsLower) {
  if (!canRaisePriority()) TESSARYN_SKIP_UNLESS_CI("returning to nice 0 needs root");
  int seen = 99;
  // The outer thread runs at nice 10, which the inner one inherits, so nice 0 must be set
  // explicitly, and that needs root.
  Platform::startThread("low", -2, 0, [&] {
    Platform::startThread("normal", 0, 0, [&] { seen = currentNice(); }).join();
  }).join();
  EXPECT_EQ(seen, 0);
}

TEST(Thread, AffinityMaskZeroLeavesItAloneAndOnePinsToCpuZero) {
  const cpu_set_t inherited = currentAffinity();
  cpu_set_t seen;
  Platform::startThread("free", 0, 0, [&] { seen = currentAffinity(); }).join();
  EXPECT_TRUE(CPU_EQUAL(&seen, &inherited));

  if (!CPU_ISSET(0, &inherited)) GTEST_SKIP() << "CPU 0 not available to this process";
  Platform::startThread("pinned", 0, 1, [&] { seen = currentAffinity(); }).join();
  EXPECT_EQ(CPU_COUNT(&seen), 1);
  EXPECT_TRUE(CPU_ISSET(0, &seen));
}

TEST(Thread, SetCurrentThreadPriorityChangesOnlyTheCaller) {
  int seen = 99;
  Platform::startThread("caller", 0, 0, [&] {
    Platform::setCurrentThreadPriority(-1);
    seen = currentNice();
  }).join();
  EXPECT_EQ(seen, 5);
}
