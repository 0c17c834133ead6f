// quantizer_alloc_test: makeSharedQuantizer under failing allocations. This binary replaces
// the global allocation functions with a fail-on-request switch, so it runs on its own (and
// not under the address sanitizer, which needs those functions itself).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "codec/tables/Quantizer.h"

namespace {

// Only the test thread allocates while a switch is armed; gtest itself allocates between.
struct AllocationSwitch {
  bool failNextAligned = false;
  bool failPlainAfterAligned = false; // fail the first plain allocation after an aligned one
  bool alignedSeen = false;
  int64_t alignedAllocations = 0;
  int64_t alignedReleases = 0;
};
AllocationSwitch gSwitch;

void* allocatePlain(std::size_t size) {
  if (gSwitch.failPlainAfterAligned && gSwitch.alignedSeen) {
    gSwitch.failPlainAfterAligned = false;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  if (gSwitch.failNextAligned) {
    gSwitch.failNextAligned = false;
    throw std::bad_alloc();
  }
  void* p = nullptr;
  if (posix_memalign(&p, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  ++gSwitch.alignedAllocations;
  gSwitch.alignedSeen = true;
  return p;
}

void releaseAligned(void* p) noexcept {
  if (p == nullptr) return;
  ++gSwitch.alignedReleases;
  std::free(p);
}

} // namespace

void* operator new(std::size_t size) { return allocatePlain(size); }
void* operator new[](std::size_t size) { return allocatePlain(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }

namespace {

template <typename T>
class QuantizerAllocation : public ::testing::Test {
 protected:
  void SetUp() override { gSwitch = AllocationSwitch{}; }
  void TearDown() override { gSwitch = AllocationSwitch{}; }
};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(QuantizerAllocation, Precisions);

TYPED_TEST(QuantizerAllocation, FailedObjectAllocationThrows) {
  gSwitch.failNextAligned = true;
  EXPECT_THROW((void)makeSharedQuantizer<TypeParam>(nullptr), std::bad_alloc);
  EXPECT_FALSE(gSwitch.failNextAligned) << "the aligned allocation was not attempted";
  EXPECT_EQ(gSwitch.alignedAllocations, 0);
  EXPECT_EQ(gSwitch.alignedReleases, 0);
}

TYPED_TEST(QuantizerAllocation, FailedControlBlockAllocationReturnsTheStorageAndThrows) {
  gSwitch.failPlainAfterAligned = true;
  EXPECT_THROW((void)makeSharedQuantizer<TypeParam>(nullptr), std::bad_alloc);
  EXPECT_FALSE(gSwitch.failPlainAfterAligned) << "no plain allocation followed the aligned one";
  EXPECT_EQ(gSwitch.alignedAllocations, 1);
  EXPECT_EQ(gSwitch.alignedReleases, 1);
}

TYPED_TEST(QuantizerAllocation, SuccessfulAllocationIsReleasedOnce) {
  {
    const auto quantizer = makeSharedQuantizer<TypeParam>(nullptr);
    ASSERT_NE(quantizer, nullptr);
    EXPECT_EQ(gSwitch.alignedAllocations, 1);
    EXPECT_EQ(gSwitch.alignedReleases, 0);
  }
  EXPECT_EQ(gSwitch.alignedReleases, 1);
}

} // namespace
