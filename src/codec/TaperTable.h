#pragma once

#include <cstdint>

// The window tapers of the current encoders' predictors, 17 rows of 32 entries. Row L holds
// the two halves of a 2L-point Hamming window h(n) = 0.54 - 0.46 cos(2 pi n / (2L - 1)):
// h(0) ... h(L - 1) at positions 0 ... L - 1, h(L) ... h(2L - 1) at positions 32 - L ... 31,
// 1.0 in between; row 0 is all ones. The entries are part of the stream format: each is
// evaluated in double precision as 0.54 - 0.46 * cos(((2.0 * M_PI) * n) / (2L - 1)), in that
// order, and the single-precision table is that table rounded to float.
inline constexpr int kTaperRows = 17;
inline constexpr int kTaperColumns = 32;

using TaperTableDouble = double[kTaperRows][kTaperColumns];
using TaperTableFloat = float[kTaperRows][kTaperColumns];

// Built once on first use (thread-safe); the codec constructors copy them.
const TaperTableDouble& taperTableDouble() noexcept;
const TaperTableFloat& taperTableFloat() noexcept;

template <typename T>
const T (&taperTable() noexcept)[kTaperRows][kTaperColumns];
template <>
inline const double (&taperTable<double>() noexcept)[kTaperRows][kTaperColumns] { return taperTableDouble(); }
template <>
inline const float (&taperTable<float>() noexcept)[kTaperRows][kTaperColumns] { return taperTableFloat(); }
