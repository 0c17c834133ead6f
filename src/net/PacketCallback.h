#pragma once

#include <cstdint>
#include <functional>

#include "net/TRPPriority.h"

// Hands one finished packet on: (bytes, length, 64-bit stream position or -1 when
// the packet has none, priority). The bytes are valid only during the call.
// Bound once at construction; calling it allocates nothing.
using PacketCallback = std::function<void(const uint8_t* packet, uint32_t length, int64_t position, TRP::Priority priority)>;
