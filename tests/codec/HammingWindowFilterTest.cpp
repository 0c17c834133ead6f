/*
 * Checks HammingWindowFilter<N> for N of 16 and 6. Its coefficients must equal the quoted window
 * values bit for bit, with both ends at 2/23 and scale equal to 1/N. apply multiplies a double
 * array in place by the window and returns the same pointer. applySingle does the same on floats,
 * each result equal to the double coefficient rounded to float.
 */
#include "codec/HammingWindowFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The window values quoted for the stream format (16 points; the 6-point window
// takes indices 0, 3, 6, 9, 12, 15).
constexpr double kWindow16[16] = {
    0.08695652173913043, 0.12642491252525995, 0.2380056122074956,  0.40240529503511346,
    0.5911977976236654,  0.7717391576455986,  0.9128121370854585,  0.9900239161823106,
    0.9900238889714945,  0.9128120826638263,  0.7717390896185584,  0.5911977193925692,
    0.40240522700807324, 0.23800553057504736, 0.12642485810362775, 0.08695652173913043};
constexpr double kWindow6[6] = {0.08695652173913043, 0.40240529503511346, 0.9128121370854585,
                                0.9128120826638263,  0.40240522700807324, 0.08695652173913043};

TEST(HammingWindowFilter, CoefficientsEqualTheQuotedValuesBitForBit) {
  const HammingWindowFilter<16> f16;
  const HammingWindowFilter<6> f6;
  for (int n = 0; n < 16; ++n) EXPECT_EQ(f16.coefficients[n], kWindow16[n]) << "n=" << n;
  for (int n = 0; n < 6; ++n) EXPECT_EQ(f6.coefficients[n], kWindow6[n]) << "n=" << n;
  // Both ends of both windows must come out as exactly 2/23, not merely close to it.
  EXPECT_EQ(f16.coefficients[0], 2.0 / 23.0);
  EXPECT_EQ(f16.coefficients[15], 2.0 / 23.0);
  EXPECT_EQ(f6.coefficients[0], 2.0 / 23.0);
  EXPECT_EQ(f6.coefficients[5], 2.0 / 23.0);
  EXPECT_EQ(f16.scale, 0.0625);
  EXPECT_EQ(f6.scale, 1.0 / 6.0);
  // The coefficient array of the 16-point filter must start on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f16.coefficients) % 64, 0u);
}

TEST(HammingWindowFilter, ApplyAndApplySingle) {
  const HammingWindowFilter<16> f16;
  const HammingWindowFilter<6> f6;
  alignas(16) double ones[16];
  alignas(16) double zeros[16] = {};
  for (double& v : ones) v = 1.0;
  // Windowing an array of ones leaves exactly the coefficients, and windowing zeros leaves zeros.
  EXPECT_EQ(f16.apply(ones), ones);
  f16.apply(zeros);
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(ones[n], kWindow16[n]);
    EXPECT_EQ(zeros[n], 0.0);
  }
  float single6[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(f6.applySingle(single6), single6);
  for (int n = 0; n < 6; ++n) EXPECT_EQ(single6[n], static_cast<float>(kWindow6[n]));
  float single16[16];
  for (float& v : single16) v = 1.0f;
  f16.applySingle(single16);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(single16[n], static_cast<float>(kWindow16[n]));
}

}  // namespace
