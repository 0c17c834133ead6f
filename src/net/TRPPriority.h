#pragma once

#include <cstdint>

namespace TRP {

// Queue priority of a packet in the sender's ring. Only priority 0 may be
// discarded by the rate limiter.
enum Priority : int32_t {
  kRedundancy = 0,
  kStream = 1,
};

}  // namespace TRP
