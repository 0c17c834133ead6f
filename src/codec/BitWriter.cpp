#include "codec/BitWriter.h"

void BitWriter::write(uint8_t* out, uint64_t value, uint32_t bits) noexcept {
  while (bits > 0) {
    if (bitsUsed == 8) {
      ++byteIndex;
      bitsUsed = 0;
    }
    if (bitsUsed == 0) out[byteIndex] = 0;
    const uint32_t free = 8 - bitsUsed;
    const uint32_t take = bits < free ? bits : free;
    // The next `take` bits of the field, from its most significant remaining bit.
    const uint64_t chunk = (value >> (bits - take)) & ((uint64_t{1} << take) - 1);
    out[byteIndex] = static_cast<uint8_t>(out[byteIndex] | (chunk << (free - take)));
    bitsUsed += take;
    bits -= take;
  }
}
