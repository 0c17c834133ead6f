#pragma once

#include <cstdint>

// Number of global operator new calls (all forms) since the program started.
// Compare two readings around the code under test.
uint64_t allocationCount() noexcept;
