// The session table, the per-thread generator and the request mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ThreadRandom.h"
#include "web/RequestMutex.h"
#include "web/SessionTable.h"
#include "support/Eventually.h"

namespace {

using namespace std::chrono_literals;

TEST(ThreadRandom, SequencesOfKnownSeedsPerThread) {
  Platform::seedThreadRandom(1);
  std::vector<int> other;
  std::thread([&] {
    Platform::seedThreadRandom(0);
    for (int i = 0; i < 3; ++i) other.push_back(Platform::threadRandom());
  }).join();
  std::vector<int> mine;
  for (int i = 0; i < 5; ++i) mine.push_back(Platform::threadRandom());
  EXPECT_EQ(mine, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  EXPECT_EQ(other, (std::vector<int>{38, 7719, 21238}));
}

struct SessionFixture : ::testing::Test {
  void SetUp() override {
    table.clear();
    Platform::seedThreadRandom(1);
  }
  SessionTable table;
};

TEST_F(SessionFixture, AllocationTakesSlotsInOrderThenTheIdlest) {
  EXPECT_EQ(table.allocate(), 41);
  for (int s = 1; s < SessionTable::kSessionCount; ++s) table.allocate();
  for (int s = 0; s < SessionTable::kSessionCount; ++s) EXPECT_EQ(table.sessionGui[s], 2 * s + 3);
  // Press counters: the two GuiIndex values of every slot 0, the rest -1.
  for (int g = 0; g < SessionTable::kGuiIndexCount; ++g) {
    EXPECT_EQ(table.sessionPress[g], (g >= 3 && g <= 28) ? 0 : -1) << g;
  }
  // Every slot idle 0: the lowest slot is taken over; its old id counts as taken.
  const int32_t oldId = table.sessionId[0];
  const int32_t id = table.allocate();
  EXPECT_NE(id, oldId);
  EXPECT_EQ(table.sessionId[0], id);
  EXPECT_EQ(table.lookup(oldId), -1);
  // Two lookups aged every slot twice; the found one restarts at 0.
  EXPECT_EQ(table.lookup(table.sessionId[5]), 13);
  EXPECT_EQ(table.sessionIdle[5], 0);
  EXPECT_EQ(table.sessionIdle[1], 2);
  table.sessionIdle[7] = 3;
  table.allocate();  // the largest idle counter
  EXPECT_EQ(table.sessionIdle[7], 0);
  EXPECT_EQ(table.sessionGui[7], 17);
  const int32_t before = table.sessionId[0];
  table.allocate();  // ties at 2: the lowest slot
  EXPECT_NE(table.sessionId[0], before);
  EXPECT_EQ(table.sessionIdle[0], 0);
}

// Workers seeded in the same second draw the same ids: a worker that has drawn
// less than another gives a new session the id of one taken over, whose page
// would then act in the new session instead of showing it expired.
TEST_F(SessionFixture, RegressionTakenOverIdIsNotGivenToALaterSession) {
  const int32_t first = table.allocate();
  for (int s = 1; s <= SessionTable::kSessionCount; ++s) table.allocate();  // the last takes slot 0 over
  ASSERT_EQ(table.lookup(first), -1);
  Platform::seedThreadRandom(1);  // another worker, same seed: it draws `first` again
  const int32_t next = table.allocate();
  EXPECT_EQ(next, first + 1);
  EXPECT_EQ(table.lookup(first), -1);
  // A restart of the server forgets the sessions taken over too.
  table.clear();
  Platform::seedThreadRandom(1);
  EXPECT_EQ(table.allocate(), first);
}

TEST_F(SessionFixture, LookupAgesUsedSlotsOnlyAndSaturates) {
  table.allocate();
  table.allocate();
  EXPECT_EQ(table.lookup(12345), -1);
  EXPECT_EQ(table.sessionIdle[0], 1);
  EXPECT_EQ(table.sessionIdle[1], 1);
  EXPECT_EQ(table.sessionIdle[2], -1);
  table.sessionIdle[1] = SessionTable::kIdleLimit - 1;
  table.lookup(-7);
  table.lookup(-7);
  EXPECT_EQ(table.sessionIdle[1], SessionTable::kIdleLimit);
}

TEST_F(SessionFixture, TakenIdIsRaisedToTheNextFreeValue) {
  table.sessionId[4] = 41;  // what seed 1 draws first
  table.sessionId[5] = 42;
  table.sessionIdle[4] = table.sessionIdle[5] = 0;
  table.sessionGui[4] = 11;
  table.sessionGui[5] = 13;
  EXPECT_EQ(table.allocate(), 43);
  // An id may be 0: a seed whose first draw is 0.
  table.clear();
  uint32_t seed = 0;
  for (;; ++seed) {
    Platform::seedThreadRandom(seed);
    if (Platform::threadRandom() == 0) break;
  }
  Platform::seedThreadRandom(seed);
  EXPECT_EQ(table.allocate(), 0);
  EXPECT_EQ(table.lookup(0), 3);
}

TEST(RequestMutex, WaitersAreServedInArrivalOrder) {
  RequestMutex mutex;
  ASSERT_TRUE(mutex.tryLockFor(0ms));
  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::thread> threads;
  std::atomic<int> queued{0};
  std::atomic<bool> gaveUp{false};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      ++queued;
      // Waiter 4 gives up early; the others wait long.
      const bool got = mutex.tryLockFor(i == 4 ? 200ms : 10000ms);
      if (!got) {
        gaveUp = true;
        return;
      }
      {
        std::lock_guard lock(orderLock);
        order.push_back(i);
      }
      mutex.unlock();
    });
    // The next thread starts after this one waits.
    while (queued.load() <= i) std::this_thread::yield();
    eventually([&] { return mutex.waiting() + (gaveUp.load() ? 1 : 0) > i; });
  }
  EXPECT_TRUE(eventually([&] { return gaveUp.load(); }));
  EXPECT_EQ(mutex.waiting(), 7);
  mutex.unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 5, 6, 7}));
}

TEST(RequestMutex, TimeOutWithoutTheMutexAndGuardReleasesOnce) {
  RequestMutex mutex;
  {
    RequestMutexGuard guard(mutex, 0ms);
    ASSERT_TRUE(guard.ownsLock());
    std::thread([&] {
      RequestMutexGuard other(mutex, 50ms);
      EXPECT_FALSE(other.ownsLock());
    }).join();
    guard.release();  // early release; the destructor does not release again
    RequestMutexGuard next(mutex, 0ms);
    EXPECT_TRUE(next.ownsLock());
  }
  RequestMutexGuard after(mutex, 0ms);
  EXPECT_TRUE(after.ownsLock());
}

TEST(RequestMutex, StressWithShortDeadlines) {
  RequestMutex mutex;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> served{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        RequestMutexGuard guard(mutex, std::chrono::milliseconds((t + i) % 3));
        if (!guard.ownsLock()) continue;
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++served;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(served.load(), 0);
  EXPECT_TRUE(mutex.tryLockFor(0ms));
}

}  // namespace
