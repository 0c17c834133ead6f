// Release from a real-time path with nobody waiting: goal at most 200 ns.
#include <benchmark/benchmark.h>

#include "platform/CountingSemaphore.h"

namespace {
void BM_CountingSemaphoreReleaseNoWaiter(benchmark::State& state) {
  CountingSemaphore sem;
  int64_t n = 0;
  for (auto _ : state) {
    sem.release(1);
    if (++n == 1000000) {  // keep the count far from overflow
      sem.reset();
      n = 0;
    }
  }
}
BENCHMARK(BM_CountingSemaphoreReleaseNoWaiter);
}  // namespace
