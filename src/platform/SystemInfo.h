#pragma once

#include <cstdint>

// Which vector code paths the processor and the operating system allow. Set
// once by detectOperatingSystem before any thread that reads them starts;
// vector code paths chosen by them compute identical results.
extern bool useAvx2Path;
extern bool useSse2Path;

// The processor words the decision needs.
struct CpuidWords {
  uint32_t highestLeaf = 0;  // CPUID leaf 0 EAX
  uint32_t leaf1Ecx = 0;
  uint32_t leaf1Edx = 0;
  uint32_t leaf7Ebx = 0;  // leaf 7, subleaf 0
  uint64_t xcr0 = 0;      // XGETBV(0); only meaningful when OSXSAVE is set
};

struct VectorPaths {
  bool avx2 = false;
  bool sse2 = false;
};

// OSXSAVE and AVX reported, and the OS saves the SSE and AVX state (XCR0 bits 1, 2).
bool isAvxUsable(const CpuidWords& words) noexcept;
// The decision on the words alone.
VectorPaths decideVectorPaths(const CpuidWords& words) noexcept;
// Reads the processor (x86-64 only; elsewhere all words stay 0).
CpuidWords readCpuidWords() noexcept;
// Sets useAvx2Path and useSse2Path. (The original platform's bitness query has
// no counterpart here, so nothing is printed.)
void detectOperatingSystem() noexcept;
