#pragma once

#include <cstdint>

// This test binary replaces the global operator new (all forms) with one that
// counts. Take the count before and after the code under test:
//   const auto before = allocationCount(); ...; EXPECT_EQ(allocationCount(), before);

// Allocations made so far by all threads of the process.
uint64_t allocationCount() noexcept;
// Allocations made so far by the calling thread only (immune to other threads).
uint64_t threadAllocationCount() noexcept;
