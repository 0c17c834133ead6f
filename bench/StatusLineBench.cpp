// Formatting a user-visible message with its local-time prefix.
#include <benchmark/benchmark.h>

#include "logging/StatusLine.h"

namespace {
void BM_FormatStatusLine(benchmark::State& state) {
  char buffer[1024];
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatStatusLine(buffer, "Packet only sent partially - sent {} of {} bytes", 12, 1400u));
  }
}
BENCHMARK(BM_FormatStatusLine);
}  // namespace
