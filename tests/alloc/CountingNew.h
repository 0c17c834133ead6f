#pragma once

#include <cstdint>

// Number of global operator new calls (every form) since the program started.
// Counting is process-wide: allocations of every thread count.
uint64_t allocationCount() noexcept;
