// quantizer_alloc_test: makeSharedQuantizer under failing allocations. This binary replaces
// the global allocation functions with a fail-on-request switch, so it runs on its own (and
// not under the address sanitizer, which needs those functions itself).

#include <cstddef>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "codec/support/AllocationSwitch.h"
#include "codec/tables/Quantizer.h"

namespace {

template <typename T>
class QuantizerAllocation : public ::testing::Test {
 protected:
  void SetUp() override { gSwitch.reset(); }
  void TearDown() override { gSwitch.reset(); }
};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(QuantizerAllocation, Precisions);

TYPED_TEST(QuantizerAllocation, FailedObjectAllocationThrows) {
  gSwitch.failAlignedIn = 1;
  EXPECT_THROW((void)makeSharedQuantizer<TypeParam>(nullptr), std::bad_alloc);
  EXPECT_EQ(gSwitch.failAlignedIn.load(), 0) << "the aligned allocation was not attempted";
  EXPECT_EQ(gSwitch.alignedAllocations.load(), 0);
  EXPECT_EQ(gSwitch.alignedReleases.load(), 0);
}

TYPED_TEST(QuantizerAllocation, FailedControlBlockAllocationReturnsTheStorageAndThrows) {
  gSwitch.failPlainAfterAligned = true;
  EXPECT_THROW((void)makeSharedQuantizer<TypeParam>(nullptr), std::bad_alloc);
  EXPECT_FALSE(gSwitch.failPlainAfterAligned.load()) << "no plain allocation followed the aligned one";
  EXPECT_EQ(gSwitch.alignedAllocations.load(), 1);
  EXPECT_EQ(gSwitch.alignedReleases.load(), 1);
}

TYPED_TEST(QuantizerAllocation, SuccessfulAllocationIsReleasedOnce) {
  {
    const auto quantizer = makeSharedQuantizer<TypeParam>(nullptr);
    ASSERT_NE(quantizer, nullptr);
    EXPECT_EQ(gSwitch.alignedAllocations.load(), 1);
    EXPECT_EQ(gSwitch.alignedReleases.load(), 0);
  }
  EXPECT_EQ(gSwitch.alignedReleases.load(), 1);
}

} // namespace
