#pragma once

#include <cstdint>

// MSB-first bit writer of the stream payload. The writer keeps only its
// position {byte index, bits used in the current byte}; the output buffer and
// its room are passed with each call, so one writer can serve a run that is
// written in several steps.
//
// Rules (they are part of the stream format):
// - bits fill each byte from bit 7 down; a field is written most significant
//   bit first and may straddle bytes;
// - a byte is cleared when its first bit is written, so bytes never touched
//   keep their contents;
// - the writer moves to the next byte only when it next writes with 8 bits
//   used, so a finished byte stays "current" until more bits come;
// - a field of b bits fits a room of `room` bytes only when
//   (bits written + b) / 8 < room: the last bit of the room is never used.
class BitWriter {
 public:
  // Back to byte 0, bit 0. Nothing is written.
  void reset() noexcept {
    byteIndex = 0;
    bitsUsed = 0;
  }

  uint32_t currentByteIndex() const noexcept { return byteIndex; }
  uint32_t currentBitsUsed() const noexcept { return bitsUsed; }
  uint64_t bitsWritten() const noexcept { return uint64_t{byteIndex} * 8 + bitsUsed; }

  // Byte count of what has been written: the low bits left in the last byte are 0.
  uint32_t byteCount() const noexcept { return byteIndex + (bitsUsed != 0 ? 1u : 0u); }

  bool fits(uint64_t bits, uint32_t room) const noexcept { return (bitsWritten() + bits) / 8 < room; }

  // Writes the low `bits` bits of value (0 to 64) without a room check.
  void write(uint8_t* out, uint64_t value, uint32_t bits) noexcept {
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

  // The room check, then the write; false (nothing written) when the field does not fit.
  bool writeChecked(uint8_t* out, uint64_t value, uint32_t bits, uint32_t room) noexcept {
    if (!fits(bits, room)) return false;
    write(out, value, bits);
    return true;
  }

 private:
  uint32_t byteIndex = 0;
  uint32_t bitsUsed = 0;  // 0 to 8
};
