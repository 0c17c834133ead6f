// The floating-point environment the codec's bit-exact arithmetic assumes at run time. A link
// with -ffast-math adds start-up code that sets flush-to-zero and denormals-are-zero.

#include <cfenv>
#include <cstdint>

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

TEST(QuantizerNumericEnvironment, RoundToNearestWithoutFlushToZero) {
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
  const uint32_t mxcsr = _mm_getcsr();
  EXPECT_EQ(mxcsr & (1u << 15), 0u) << "MXCSR flush-to-zero is set";
  EXPECT_EQ(mxcsr & (1u << 6), 0u) << "MXCSR denormals-are-zero is set";
#endif
}

TEST(QuantizerNumericEnvironment, SubnormalsSurviveArithmetic) {
  // volatile keeps the divisions at run time, where the MXCSR mode applies.
  volatile double tiny = 2.2250738585072014e-308; // smallest normal double
  volatile float tinyFloat = 1.17549435e-38f;     // smallest normal float
  EXPECT_GT(tiny / 2.0, 0.0);
  EXPECT_GT(tinyFloat / 2.0f, 0.0f);
}

} // namespace
