/*
 * Turns the three top rows and three bottom rows of one column into six 16-bit words. Missing
 * bands are filled from their neighbours in two passes before the bottom rows are written as
 * exclusive ends.
 */
#include "web/TraceColumn.h"

#include <algorithm>

void encodeTraceColumn(const int32_t (&top)[3], const int32_t (&bottom)[3], uint16_t (&words)[6]) noexcept {
  auto held = [](int32_t row) { return std::clamp(row, 0, 32767); };
  int32_t u1 = held(top[0]), u2 = held(top[1]), u3 = held(top[2]);
  int32_t l1 = held(bottom[0]), l2 = held(bottom[1]), l3 = held(bottom[2]);
  // Downwards.
  if (u2 == 9999) u2 = u1;
  if (u3 == 9999) u3 = u2;
  if (l3 == 0) l3 = u3;
  if (l2 == 0) l2 = l3;
  if (l1 == 0) l1 = l2;
  // Upwards.
  if (l2 == 0) l2 = l1;
  if (l3 == 0) l3 = l2;
  if (u3 == 0) u3 = l3;
  if (u2 == 0) u2 = u3;
  if (u1 == 0) u1 = u2;
  // Bottom rows are inclusive, so + 1 makes them exclusive ends. An untouched column arrives here
  // with every row at 9999 and gives 10000 for each end.
  const int32_t out[6] = {u1, u2, u3, l3 + 1, l2 + 1, l1 + 1};
  for (int k = 0; k < 6; ++k) words[k] = static_cast<uint16_t>(out[k]);
}
