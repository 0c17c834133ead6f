#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include "support/Sha256Hex.h"

#include "codec/tables/Quantizer.h"

namespace quantizer_test {

using Precisions = ::testing::Types<double, float>;

template <typename T>
using BitsOf = std::conditional_t<std::is_same_v<T, double>, uint64_t, uint32_t>;

template <typename T>
BitsOf<T> bits(T value) {
  return std::bit_cast<BitsOf<T>>(value);
}

// Expected table header of table k: {levelCount, levelCountLog2, linearCount}.
struct TableHeader {
  uint32_t levelCount;
  uint32_t levelCountLog2;
  uint32_t linearCount;
};
inline constexpr TableHeader kHeaders[kQuantizerTableCount] = {
    {32, 5, 3},     {64, 6, 6},       {128, 7, 13},     {256, 8, 29},
    {512, 9, 65},   {1024, 10, 144},  {2048, 11, 325},  {4096, 12, 748},
};


// One quantizer per precision for tests that only read the tables, built as a member of a
// larger object (the way a codec holds one).
template <typename T>
struct QuantizerHolder {
  explicit QuantizerHolder(TessarynInstanceConfig* config = nullptr) : quantizer(config) {}
  uint32_t before = 0xA5A5A5A5u;
  Quantizer<T, 1> quantizer;
};

template <typename T>
const Quantizer<T, 1>& sharedTestQuantizer() {
  static const std::unique_ptr<QuantizerHolder<T>> holder = std::make_unique<QuantizerHolder<T>>();
  return holder->quantizer;
}

} // namespace quantizer_test
