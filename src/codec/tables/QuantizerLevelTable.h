#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Number of level tables in every quantizer and room for levels in each of them.
inline constexpr uint32_t kQuantizerTableCount = 8;
inline constexpr uint32_t kQuantizerMaxLevelCount = 4096;

// One level table of a quantizer: the magnitude, in units of the quantiser step, that each
// index 0 ... levelCount - 1 stands for. Indices up to linearCount stand for themselves
// (levels[i] == i exactly); above it the levels grow by a fixed ratio up to just below 65536.
// Readers touch only levelCount, linearCount and levels[linearCount ... levelCount - 1]; the
// entries from levelCount on are zero and carry no meaning.
template <typename T>
struct alignas(64) QuantizerLevelTable {
  T levels[kQuantizerMaxLevelCount];
  uint32_t levelCount;     // N = 32 << k for table k
  uint32_t levelCountLog2; // log2 N = 5 + k; the escape width of the entropy coder
  uint32_t linearCount;    // L: the last index of the unit-step region
};

static_assert(std::is_standard_layout_v<QuantizerLevelTable<double>>);
static_assert(std::is_standard_layout_v<QuantizerLevelTable<float>>);
static_assert(std::is_trivially_destructible_v<QuantizerLevelTable<double>>);
static_assert(std::is_trivially_destructible_v<QuantizerLevelTable<float>>);
static_assert(alignof(QuantizerLevelTable<double>) == 64 && alignof(QuantizerLevelTable<float>) == 64);
static_assert(offsetof(QuantizerLevelTable<double>, levels) == 0);
static_assert(offsetof(QuantizerLevelTable<double>, levelCount) == kQuantizerMaxLevelCount * sizeof(double));
static_assert(offsetof(QuantizerLevelTable<double>, levelCountLog2) ==
              offsetof(QuantizerLevelTable<double>, levelCount) + 4);
static_assert(offsetof(QuantizerLevelTable<double>, linearCount) ==
              offsetof(QuantizerLevelTable<double>, levelCount) + 8);
static_assert(offsetof(QuantizerLevelTable<float>, levels) == 0);
static_assert(offsetof(QuantizerLevelTable<float>, levelCount) == kQuantizerMaxLevelCount * sizeof(float));
static_assert(offsetof(QuantizerLevelTable<float>, levelCountLog2) ==
              offsetof(QuantizerLevelTable<float>, levelCount) + 4);
static_assert(offsetof(QuantizerLevelTable<float>, linearCount) ==
              offsetof(QuantizerLevelTable<float>, levelCount) + 8);
