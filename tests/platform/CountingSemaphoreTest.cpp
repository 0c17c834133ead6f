#include "platform/CountingSemaphore.h"

#include <gtest/gtest.h>

TEST(CountingSemaphore, ReleaseThenWaitsTakeOneEach) {
  CountingSemaphore sem;
  sem.release(3);
  sem.wait();
  sem.wait();
  sem.wait();
  EXPECT_EQ(sem.count(), 0);
}
