#include "codec/tables/Quantizer.h"

#include <bit>
#include <cstdint>

#include "codec/NumericBuildGuard.h"

namespace {

// The rule of the eight tables. The ratio is the double nearest to the decimal; its bits are
// pinned so that a changed literal or a parser that rounds differently cannot pass unnoticed
// (one unit in the last place changes every geometric level).
struct LevelTableRule {
  uint32_t levelCount;
  uint32_t levelCountLog2;
  uint32_t linearCount;
  double ratio;
};

constexpr LevelTableRule kRules[kQuantizerTableCount] = {
    {32, 5, 3, 1.42},
    {64, 6, 6, 1.175},
    {128, 7, 13, 1.0775},
    {256, 8, 29, 1.03475},
    {512, 9, 65, 1.0156},
    {1024, 10, 144, 1.00698},
    {2048, 11, 325, 1.003085},
    {4096, 12, 748, 1.00133725},
};

static_assert(std::bit_cast<uint64_t>(kRules[0].ratio) == 0x3FF6B851EB851EB8ull);
static_assert(std::bit_cast<uint64_t>(kRules[1].ratio) == 0x3FF2CCCCCCCCCCCDull);
static_assert(std::bit_cast<uint64_t>(kRules[2].ratio) == 0x3FF13D70A3D70A3Dull);
static_assert(std::bit_cast<uint64_t>(kRules[3].ratio) == 0x3FF08E5604189375ull);
static_assert(std::bit_cast<uint64_t>(kRules[4].ratio) == 0x3FF03FE5C91D14E4ull);
static_assert(std::bit_cast<uint64_t>(kRules[5].ratio) == 0x3FF01C970F7B9E06ull);
static_assert(std::bit_cast<uint64_t>(kRules[6].ratio) == 0x3FF00CA2DB61BB06ull);
static_assert(std::bit_cast<uint64_t>(kRules[7].ratio) == 0x3FF0057A355043E5ull);

constexpr bool rulesAreConsistent() {
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    const LevelTableRule& rule = kRules[k];
    if (rule.levelCount != (32u << k) || rule.levelCountLog2 != 5 + k) return false;
    if (rule.linearCount + 1 >= rule.levelCount || rule.levelCount > kQuantizerMaxLevelCount) return false;
  }
  return true;
}
static_assert(rulesAreConsistent());

template <typename T>
void fillLevelTable(QuantizerLevelTable<T>& table, const LevelTableRule& rule) noexcept {
  table.levelCount = rule.levelCount;
  table.levelCountLog2 = rule.levelCountLog2;
  table.linearCount = rule.linearCount;

  // Step 1: the unit-step region, exact whole numbers (levels[0] is +0.0).
  for (uint32_t i = 0; i <= rule.linearCount; ++i) {
    table.levels[i] = static_cast<T>(i);
  }

  // Step 2: the geometric run. One binary64 product per level, each rounded to nearest and
  // fed into the next; the float table narrows a copy of each running value once, while the
  // running value itself stays double. A power, a float running value or a wider intermediate
  // gives other bits.
  double running = static_cast<double>(rule.linearCount);
  for (uint32_t i = rule.linearCount + 1; i < rule.levelCount; ++i) {
    running = running * rule.ratio;
    table.levels[i] = static_cast<T>(running);
  }

  // Step 3: the unused room, cleared so that whole-object comparisons see no stale bytes.
  for (uint32_t i = rule.levelCount; i < kQuantizerMaxLevelCount; ++i) {
    table.levels[i] = T(0);
  }
}

} // namespace

template <typename T, int V>
Quantizer<T, V>::Quantizer(TessarynInstanceConfig* configuration) noexcept
    : config(configuration), minScale(T(100000.0)), minStep(T(1.0 / 32768.0)) {
  for (uint32_t k = 0; k < kQuantizerTableCount; ++k) {
    fillLevelTable(tables[k], kRules[k]);
  }
}

template struct Quantizer<double, 1>;
template struct Quantizer<float, 1>;
