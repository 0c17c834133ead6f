#pragma once

#include <cstdint>

#include "net/TRPPriority.h"

// One queued packet of the sender's ring.
struct PacketSlot {
  static constexpr uint32_t kCapacity = 4096;  // one datagram, protection byte included

  uint8_t data[kCapacity];  // the packet, then zero bytes to the end
  int32_t length;           // 0..4096 bytes in data
  TRP::Priority priority;
  int64_t enqueueTimeNs;    // steady clock when queued; never sent
};
