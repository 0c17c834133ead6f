/*
 * Tests decideVectorPaths, which turns CPUID and XCR0 words into the AVX2 and SSE2 choices. It is
 * run against a table where each case removes one feature. Then detectOperatingSystem must set the
 * global flags to what the running machine's own words give.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Bit positions: OSXSAVE and AVX in leaf 1 ECX, SSE2 in leaf 1 EDX, and AVX2 in leaf 7 EBX.
constexpr uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28, kSse2 = 1u << 26, kAvx2 = 1u << 5;

// Every feature is present: leaf 7 is reachable and XCR0 bits 1 and 2 show the OS saves XMM and
// YMM state, so both paths are expected.
CpuidWords allPresent() {
  CpuidWords w;
  w.highestLeaf = 0xd;
  w.leaf1Ecx = kOsxsave | kAvx;
  w.leaf1Edx = kSse2;
  w.leaf7Ebx = kAvx2;
  w.xcr0 = 0x7;
  return w;
}
}  // namespace

TEST(SystemInfo, VectorPathDecisionTable) {
  struct Case {
    const char* name;
    CpuidWords words;
    bool avx2;
    bool sse2;
  };
  std::vector<Case> cases;
  cases.push_back({"all present", allPresent(), true, true});
  {
    CpuidWords w = allPresent();
    w.xcr0 = 0x3;  // OS does not save the AVX state
    cases.push_back({"XCR0 bit 2 clear", w, false, true});
  }
  {
    CpuidWords w = allPresent();
    w.xcr0 = 0x5;
    cases.push_back({"XCR0 bit 1 clear", w, false, true});
  }
  {
    CpuidWords w = allPresent();
    w.highestLeaf = 6;
    cases.push_back({"highest leaf 6", w, false, true});
  }
  {
    CpuidWords w = allPresent();
    w.leaf1Ecx = kAvx;
    cases.push_back({"no OSXSAVE", w, false, true});
  }
  {
    CpuidWords w = allPresent();
    w.leaf7Ebx = 0;
    cases.push_back({"no AVX2", w, false, true});
  }
  {
    CpuidWords w = allPresent();
    w.leaf1Edx = 0;
    // Only SSE2 is missing and AVX2 is still chosen, so the two decisions are made independently.
    cases.push_back({"no SSE2", w, true, false});
  }
  cases.push_back({"nothing readable", CpuidWords{}, false, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VectorPaths paths = decideVectorPaths(c.words);
    EXPECT_EQ(paths.avx2, c.avx2);
    EXPECT_EQ(paths.sse2, c.sse2);
  }
}

TEST(SystemInfo, DetectionOnThisMachineAgreesWithItsWords) {
  detectOperatingSystem();
  const VectorPaths expected = decideVectorPaths(readCpuidWords());
  EXPECT_EQ(useAvx2Path, expected.avx2);
  EXPECT_EQ(useSse2Path, expected.sse2);
#if defined(__x86_64__)
  EXPECT_TRUE(useSse2Path);  // part of the x86-64 baseline
#endif
}
