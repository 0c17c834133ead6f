/*
 * Tests an event that lets one wait through for each set and then clears itself. Repeated sets do
 * not stack, waitFor takes milliseconds and returns false on time-out, and a set from another
 * thread frees a blocked waiter.
 */
#include "platform/AutoResetEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace std::chrono_literals;

TEST(AutoResetEvent, SetBeforeWaitIsTakenOnceAndResets) {
  AutoResetEvent event;
  event.set();
  event.wait();
  EXPECT_FALSE(event.waitFor(20));
}

TEST(AutoResetEvent, TwoSetsWakeOneWait) {
  AutoResetEvent event;
  event.set();
  event.set();
  EXPECT_TRUE(event.waitFor(0));
  EXPECT_FALSE(event.waitFor(20));
}

TEST(AutoResetEvent, SetWakesABlockedWaiter) {
  AutoResetEvent event;
  auto waiter = std::async(std::launch::async, [&] { return event.waitFor(600000); });
  // Fifty milliseconds without a result shows the waiter is still blocked before the set.
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  event.set();
  EXPECT_TRUE(waiter.get());
}

TEST(AutoResetEvent, WaitForTimesOut) {
  AutoResetEvent event;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.waitFor(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
}
