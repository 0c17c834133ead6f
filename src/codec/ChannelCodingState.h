#pragma once

#include <cstdint>

// The step parameters of one channel of a current encoder. The quantiser step of a left or
// right sample is sqrt(residualPower) * qualityScale, never below the quantizer's minStep.
template <typename T>
struct ChannelCodingState {
  T residualPower;         // running mean square of the dequantised prediction residual
  T qualityScale;          // step multiplier of the rate control
  int32_t levelTableIndex; // level table 0 ... 7 of the channel's quantizer (quad: always 0)
};
