#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Writes bit fields most significant bit first, filling each byte from bit 7
// down; fields may straddle bytes. Bits not yet written are zero.
class BitPacker {
 public:
  // Clears the first `capacity` bytes of out.
  BitPacker(uint8_t* out, size_t capacity) noexcept : out(out) { std::memset(out, 0, capacity); }

  // Appends the low `bits` bits of value (1..32).
  void put(uint32_t value, int bits) noexcept {
    for (int i = bits - 1; i >= 0; --i) {
      if ((value >> i) & 1u) out[bitCount >> 3] |= static_cast<uint8_t>(0x80u >> (bitCount & 7));
      ++bitCount;
    }
  }

  // Bytes holding at least one written bit.
  size_t byteLength() const noexcept { return (bitCount + 7) / 8; }

 private:
  uint8_t* out;
  size_t bitCount = 0;
};
