#pragma once

#include <cstdint>

// Per-channel coding state of the legacy encoder (left, right, quad).
struct LegacyChannelState {
  double residualPower = 0.0;  // running mean square of the dequantised residual (left, right)
  double qualityScale = 0.0;   // multiplier of the left and right step; the bit budget moves it
  int32_t levelCount = 0;      // valid entries of the channel's level table; set by the reset section
};
