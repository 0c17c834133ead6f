// Cost of a logging call from a real-time thread: goal at most 1 us per call,
// both while the logger thread drains and when the queue is full (drop path).
#include <benchmark/benchmark.h>

#include "logging/Logger.h"

namespace {
void BM_LoggerLogDraining(benchmark::State& state) {
  TessaLogger::Logger logger;
  logger.setEnabled(true);  // no sinks: the thread only drains
  int i = 0;
  for (auto _ : state) {
    logger.log(TessaLogger::kInfo, "Opening input device #{} ({})", ++i, "Line In");
  }
}
BENCHMARK(BM_LoggerLogDraining);

void BM_LoggerLogQueueFull(benchmark::State& state) {
  TessaLogger::Logger logger;
  logger.setEnabled(true);
  // The thread sleeps 100 ms when it finds the queue empty; fill it at once.
  for (int k = 0; k < 1000; ++k) logger.log(TessaLogger::kInfo, "fill {}", k);
  int i = 0;
  for (auto _ : state) {
    logger.log(TessaLogger::kInfo, "Opening input device #{} ({})", ++i, "Line In");
  }
}
BENCHMARK(BM_LoggerLogQueueFull);

void BM_LoggerLogDisabled(benchmark::State& state) {
  TessaLogger::Logger logger;
  int i = 0;
  for (auto _ : state) logger.log(TessaLogger::kInfo, "Opening input device #{} ({})", ++i, "Line In");
}
BENCHMARK(BM_LoggerLogDisabled);
}  // namespace
