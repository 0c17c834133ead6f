// The sample hook on the audio callback thread: one 1024-sample chunk into the
// history with 31 data events (target under 10 us per call) and into the one
// without events (target under 2 us).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/InterfaceSampleHook.h"
#include "audio/OldSamples.h"

namespace {

void BM_InterfaceSampleHook(benchmark::State& state) {
  auto history = std::make_shared<OldSamples>(state.range(0) != 0);
  InterfaceSampleHook hook(history);
  std::vector<float> chunk(1024, 0.125f);
  for (auto _ : state) {
    hook.process(chunk.data(), 1024);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InterfaceSampleHook)->Arg(1)->Arg(0)->ArgNames({"events"})->Unit(benchmark::kMicrosecond);

}  // namespace
