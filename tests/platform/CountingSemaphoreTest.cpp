/*
 * Exercises a counting semaphore. release adds to a count, and wait takes one or many units,
 * blocking until they are there. cancel empties the count and either wakes a blocked waiter with
 * nothing or, when nobody waits, is kept for the next wait. reset zeroes the count without waking
 * anyone, and waitFor takes seconds and takes the whole count on success. A call counts as blocked
 * when its async run has not finished within kBlockWindow.
 */
#include "platform/CountingSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {
using namespace std::chrono_literals;

// "Blocks" = has not returned within a short window.
constexpr auto kBlockWindow = 50ms;
constexpr auto kGenerous = 30s;  // only ends a hang

template <typename F>
std::future<void> runAsync(F f) {
  return std::async(std::launch::async, std::move(f));
}

// True when the future finished inside the window; false is how these cases tell that a call is
// still blocked.
bool returnsWithin(std::future<void>& f, std::chrono::milliseconds window) {
  return f.wait_for(window) == std::future_status::ready;
}
}  // namespace

TEST(CountingSemaphore, ReleaseThreeGivesThreeWaitsAndTheFourthBlocks) {
  CountingSemaphore sem;
  sem.release(3);
  sem.wait();
  sem.wait();
  sem.wait();
  EXPECT_EQ(sem.count(), 0);
  auto fourth = runAsync([&] { sem.wait(); });
  EXPECT_FALSE(returnsWithin(fourth, kBlockWindow));
  sem.release(1);
  EXPECT_TRUE(returnsWithin(fourth, kGenerous));
  EXPECT_EQ(sem.count(), 0);
}

TEST(CountingSemaphore, WaitForManyReturnsOnlyOnceEnoughAreThereAndLeavesTheRest) {
  CountingSemaphore sem;
  sem.release(1000);
  // The wait asks for 2040 units while only 1000 are there, so it must hold until later releases
  // cover the rest.
  auto waiter = runAsync([&] { sem.wait(2040); });
  EXPECT_FALSE(returnsWithin(waiter, kBlockWindow));
  sem.release(1000);
  // At 2000 units the wait is still 40 short and must go on blocking.
  EXPECT_FALSE(returnsWithin(waiter, kBlockWindow));
  sem.release(3072);
  EXPECT_TRUE(returnsWithin(waiter, kGenerous));
  // The releases total 1000 + 1000 + 3072 = 5072; less the 2040 taken, 3032 remain.
  EXPECT_EQ(sem.count(), 5072 - 2040);
}

TEST(CountingSemaphore, CancelWhileIdleIsConsumedByTheNextWaitOnly) {
  CountingSemaphore sem;
  sem.release(4);
  // With no waiter, cancel drops the four units and is held. The next wait returns at once on it,
  // and the wait after that blocks again.
  sem.cancel();
  EXPECT_EQ(sem.count(), 0);
  auto first = runAsync([&] { sem.wait(); });
  EXPECT_TRUE(returnsWithin(first, kGenerous));
  auto second = runAsync([&] { sem.wait(); });
  EXPECT_FALSE(returnsWithin(second, kBlockWindow));
  sem.release(1);
  EXPECT_TRUE(returnsWithin(second, kGenerous));
}

TEST(CountingSemaphore, CancelWhileWaitingWakesTheWaiterWithoutWork) {
  CountingSemaphore sem;
  auto waiter = runAsync([&] { sem.wait(); });
  EXPECT_FALSE(returnsWithin(waiter, kBlockWindow));
  sem.cancel();
  EXPECT_TRUE(returnsWithin(waiter, kGenerous));
  EXPECT_EQ(sem.count(), 0);
  auto next = runAsync([&] { sem.wait(); });
  EXPECT_FALSE(returnsWithin(next, kBlockWindow));
  sem.release(1);
  EXPECT_TRUE(returnsWithin(next, kGenerous));
}

TEST(CountingSemaphore, PendingCancelWinsOverAPositiveCountAndLeavesIt) {
  // One unit and three units are both tried, to show the held cancel wins whatever amount is
  // asked.
  for (int n : {1, 3}) {
    SCOPED_TRACE(n);
    CountingSemaphore sem;
    sem.cancel();
    sem.release(5);
    // The first wait consumes only the cancel and leaves the 5 released after it; the second wait
    // takes n of them.
    sem.wait(n);
    EXPECT_EQ(sem.count(), 5);
    sem.wait(n);
    EXPECT_EQ(sem.count(), 5 - n);
  }
  CountingSemaphore timed;
  timed.cancel();
  timed.release(5);
  // waitFor also reports success on a held cancel without touching the count.
  EXPECT_TRUE(timed.waitFor(1.0));
  EXPECT_EQ(timed.count(), 5);
}

TEST(CountingSemaphore, WaitForTakesAllReleasesOrTimesOut) {
  CountingSemaphore sem;
  sem.release(5);
  // Taken at once: a wait that ran out its ten minutes first would show.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(sem.waitFor(600.0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_EQ(sem.count(), 0);

  // Zero, negative and short time-outs on an empty count all report false.
  EXPECT_FALSE(sem.waitFor(0.0));
  EXPECT_FALSE(sem.waitFor(-1.0));
  EXPECT_FALSE(sem.waitFor(0.02));

  // The waiter takes both units released below, so the count ends at zero.
  auto waiter = runAsync([&] { EXPECT_TRUE(sem.waitFor(30.0)); });
  EXPECT_FALSE(returnsWithin(waiter, kBlockWindow));
  sem.release(2);
  EXPECT_TRUE(returnsWithin(waiter, kGenerous));
  EXPECT_EQ(sem.count(), 0);
}

TEST(CountingSemaphore, ResetEmptiesTheCountAndWakesNobody) {
  CountingSemaphore sem;
  sem.release(3);
  sem.reset();
  EXPECT_EQ(sem.count(), 0);
  auto waiter = runAsync([&] { sem.wait(); });
  EXPECT_FALSE(returnsWithin(waiter, kBlockWindow));
  // A reset while someone waits must not wake them; only the later release does.
  sem.reset();
  EXPECT_FALSE(returnsWithin(waiter, kBlockWindow));
  sem.release(1);
  EXPECT_TRUE(returnsWithin(waiter, kGenerous));
}

// The owner's stop sequence must never hang, however the cancel falls
// between the thread's flag test and its wait.
TEST(CountingSemaphore, StopByFlagAndCancelNeverHangs) {
  // The watchdog aborts the process after 60 s, because a hung join would otherwise keep the test
  // from ever reporting.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (!done.load()) {
      ADD_FAILURE() << "stop sequence hung";
      std::abort();
    }
  });
  for (int cycle = 0; cycle < 1000; ++cycle) {
    CountingSemaphore sem;
    std::atomic<bool> running{true};
    std::thread worker([&] {
      while (running.load()) sem.wait();
    });
    // On even cycles a unit is waiting, so the worker may pass one more wait before it sees the
    // flag. On odd cycles only the cancel can free it.
    if (cycle % 2 == 0) sem.release(1);
    running = false;
    // Cancel comes after the flag is cleared. Whether the worker is between its flag test and its
    // wait or already blocked, the cancel lets it return and read false.
    sem.cancel();
    worker.join();
  }
  done = true;
  watchdog.join();
}
