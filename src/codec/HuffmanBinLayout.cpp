/*
 * Lays out the magnitude bins for one rate. Bins are one magnitude wide up to T, then grow
 * Fibonacci-like until they pass 254. For example, rate 0 gives widths 1, 1, 1, 2, 3, 5, and so
 * on.
 */
#include "codec/HuffmanBinLayout.h"

#include <algorithm>

void HuffmanBinLayout::compute(int32_t rate) noexcept {
  const uint32_t i = static_cast<uint32_t>(std::max(rate, 0)) >> 6;
  threshold = std::max(2u, i - std::min(i, 2u));
  // w(0) = 1; w(b + 1) = w(b) + w(b - 1) once b reaches T, else w(b); w(-1) = 1.
  uint32_t previous = 1;
  uint32_t current = 1;
  uint32_t start = 0;
  count = 0;
  while (start < 255) {
    first[count] = start;
    width[count] = current;
    ++count;
    start += current;
    const uint32_t next = (count - 1) >= threshold ? current + previous : current;
    previous = current;
    current = next;
  }
  // This keeps an entry one past the last bin.
  width[count] = current;
}
