// The id-name lookup over named and unnamed ids, and one fill of the help table.
#include <benchmark/benchmark.h>

#include <memory>

#include "params/names/HelpTextTable.h"
#include "params/names/IdNames.h"

namespace {
void BM_IdNameMix(benchmark::State& state) {
  // Named singles, family slots, specials and unnamed ids, in no useful order.
  static constexpr int kIds[] = {-1, 457, 4217, 4316, 4517, 5350, 7853, 9999, 10178, 11086, 12262, 13570, 13937, 0,
                                 4752, 8265, -2, 10374, 4596, 20000};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(idName(kIds[i]));
    i = i + 1 == std::size(kIds) ? 0 : i + 1;
  }
}
BENCHMARK(BM_IdNameMix);

void BM_HelpTextTableFill(benchmark::State& state) {
  auto table = std::make_unique<HelpTextTable>();
  for (auto _ : state) {
    table->fill();
    benchmark::DoNotOptimize(table->texts[0]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HelpTextTableFill);
}  // namespace
