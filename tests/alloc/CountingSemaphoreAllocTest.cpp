/*
 * Checks that a thousand single releases of a counting semaphore, then one wait for all of them,
 * allocate nothing on this thread.
 */
#include "platform/CountingSemaphore.h"

#include <gtest/gtest.h>

#include "alloc/CountingNew.h"

TEST(CountingSemaphoreAlloc, ReleaseAndWaitAllocateNothing) {
  CountingSemaphore sem;
  const uint64_t before = threadAllocationCount();
  for (int i = 0; i < 1000; ++i) sem.release(1);
  sem.wait(1000);
  EXPECT_EQ(threadAllocationCount(), before);
}
