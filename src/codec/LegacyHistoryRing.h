#pragma once

#include <cstdint>

// The last reconstructed samples of one legacy channel: 16 used for left and
// right, 6 for quad. writePosition is the oldest sample and the slot of the next
// one, so the history in time order is samples[(writePosition + j) mod L].
struct LegacyHistoryRing {
  static constexpr uint32_t kCapacity = 16;
  double samples[kCapacity] = {};
  uint32_t writePosition = 0;
};
