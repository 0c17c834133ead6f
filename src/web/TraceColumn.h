#pragma once

#include <cstdint>

// The words of one picture column from its band rows: top (first row) and
// bottom (last row) of intensity levels 1 .. 3, 9999 and 0 meaning "not
// touched". Each row is first held to 0 .. 32767; a missing inner band then
// collapses onto its outer neighbour and a missing outer band onto its inner
// one. Writes start2, start3, start4, end4, end3, end2: the level-1 band from
// start2 to start3, level 2 to start4, level 3 to end4 (exclusive), level 2
// to end3, level 1 to end2. An untouched column gives 9999 × 3, 10000 × 3.
void encodeTraceColumn(const int32_t (&top)[3], const int32_t (&bottom)[3], uint16_t (&words)[6]) noexcept;
