#pragma once

#include <cstdint>

// Level table (0 ... 7) for a stream bit rate in kbit/s: the number of the thresholds
// 200, 264, 328, 424, 528, 616 and 712 kbit/s that the rate reaches. The single-precision
// encoder passes its effective rate (capped and floored by its frame-budget set-up).
[[nodiscard]] uint32_t levelTableForRate(uint32_t rateKbps) noexcept;

// Level table of both channels of the double-precision encoder: the rate clamped to
// 320 ... 576 kbit/s, then levelTableForRate; so table 2 below 328, 3 below 424, 4 below 528
// and 5 from there on.
[[nodiscard]] uint32_t doubleEncoderLevelTable(uint32_t rateKbps) noexcept;
