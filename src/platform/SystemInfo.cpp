/*
 * Decides at start-up which vector paths the processor and the operating system allow, and stores
 * the result in two globals. readCpuidWords collects the CPUID leaves and XCR0. decideVectorPaths
 * judges those words without touching the processor, and detectOperatingSystem joins the two
 * steps. Off x86-64 every word stays 0, so both paths stay off.
 */
#include "platform/SystemInfo.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// Both flags stay false until detectOperatingSystem runs.
bool useAvx2Path = false;
bool useSse2Path = false;

namespace {
constexpr uint32_t kOsxsaveBit = 1u << 27;
constexpr uint32_t kAvxBit = 1u << 28;
constexpr uint32_t kSse2Bit = 1u << 26;
constexpr uint32_t kAvx2Bit = 1u << 5;
// SSE state is XCR0 bit 1 and AVX state is bit 2, and both must be set. For example, xcr0 = 0x3
// gives 0x3 & 0x6 = 0x2, so AVX is not usable.
constexpr uint64_t kSseAndAvxState = 0x6;
}  // namespace

bool isAvxUsable(const CpuidWords& words) noexcept {
  if (words.highestLeaf < 1) return false;
  const bool reported = (words.leaf1Ecx & kOsxsaveBit) != 0 && (words.leaf1Ecx & kAvxBit) != 0;
  return reported && (words.xcr0 & kSseAndAvxState) == kSseAndAvxState;
}

// AVX2 also requires usable AVX, because its instructions use the YMM state that the OS must save.
// SSE2 needs only its CPUID bit.
VectorPaths decideVectorPaths(const CpuidWords& words) noexcept {
  VectorPaths paths;
  const bool sse2 = words.highestLeaf >= 1 && (words.leaf1Edx & kSse2Bit) != 0;
  const bool avx2 = words.highestLeaf >= 7 && (words.leaf7Ebx & kAvx2Bit) != 0;
  paths.avx2 = avx2 && isAvxUsable(words);
  paths.sse2 = sse2;
  return paths;
}

CpuidWords readCpuidWords() noexcept {
  CpuidWords words;
#if defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // If leaf 0 cannot be read, all words stay 0 and both paths come out false.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return words;
  words.highestLeaf = eax;
  if (words.highestLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    words.leaf1Ecx = ecx;
    words.leaf1Edx = edx;
  }
  // Leaf 7 has subleaves, so subleaf 0 is requested explicitly.
  if (words.highestLeaf >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) words.leaf7Ebx = ebx;
  if ((words.leaf1Ecx & kOsxsaveBit) != 0) {
    // XGETBV faults unless the OS has enabled XSAVE, hence the OSXSAVE test.
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    words.xcr0 = (uint64_t{high} << 32) | low;
  }
#endif
  return words;
}

void detectOperatingSystem() noexcept {
  const VectorPaths paths = decideVectorPaths(readCpuidWords());
  useAvx2Path = paths.avx2;
  useSse2Path = paths.sse2;
}
