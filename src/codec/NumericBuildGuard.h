#pragma once

// Included by every source whose results must be bit-exact across builds (the codec and
// its tables). Stops the build when the compiler would change floating-point results:
// fast-math (reassociation, reciprocal division, flush-to-zero start-up code), finite-math
// assumptions (NaN and infinity tests folded away), or x87 / excess-precision evaluation
// (products rounded twice, through 80 bits and then to double).

#include <cfloat>
#include <limits>

#if defined(__FAST_MATH__)
#error "Numeric build guard: -ffast-math (or -Ofast) changes bit-exact codec results; build without it"
#endif

#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "Numeric build guard: -ffinite-math-only breaks NaN and infinity handling; build without it"
#endif

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "Numeric build guard: float and double must be evaluated in their own precision (SSE2); x87 or -mfpmath=387 builds are not supported"
#endif

static_assert(std::numeric_limits<float>::is_iec559, "float must be IEEE-754 binary32");
static_assert(std::numeric_limits<double>::is_iec559, "double must be IEEE-754 binary64");
