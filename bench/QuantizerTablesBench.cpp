// Quantizer tables: building one (a codec builds three on the encode-and-send thread, whose
// block lasts 10.6 ms; target under 100 us each) and the level search on table 7 (target under
// 100 ns per call).

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "codec/tables/Quantizer.h"
#include "codec/tables/QuantizerLookup.h"

namespace {

template <typename T>
void BM_MakeSharedQuantizer(benchmark::State& state) {
  for (auto _ : state) {
    auto quantizer = makeSharedQuantizer<T>(nullptr);
    benchmark::DoNotOptimize(quantizer.get());
  }
}
BENCHMARK(BM_MakeSharedQuantizer<double>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeSharedQuantizer<float>)->Unit(benchmark::kMicrosecond);

template <typename T>
void BM_QuantizeToLevelIndexTable7(benchmark::State& state) {
  const auto quantizer = makeSharedQuantizer<T>(nullptr);
  const QuantizerLevelTable<T>& table = quantizer->tables[7];
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> distribution(-70000.0, 70000.0);
  std::vector<T> quotients(4096);
  for (T& quotient : quotients) quotient = static_cast<T>(distribution(random));
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quantizeToLevelIndex(table, quotients[next]));
    next = (next + 1) & (quotients.size() - 1);
  }
}
BENCHMARK(BM_QuantizeToLevelIndexTable7<double>);
BENCHMARK(BM_QuantizeToLevelIndexTable7<float>);

} // namespace
