/*
 * Tests BitWriter against a plain reference that places each field most significant bit first, at
 * every bit offset. It checks that each written byte is cleared first and that bytes past the
 * written range stay untouched. It also checks that the byte position advances only on the next
 * write, and that writeChecked refuses a field that would use the last bit of the room.
 */
#include "codec/BitWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Reference: bit k of the stream is bit 7 - k % 8 of byte k / 8.
std::vector<uint8_t> referenceBits(uint32_t offset, uint64_t value, uint32_t bits) {
  // 16 bytes cover the longest case, 7 offset bits plus 64 bits in 9 bytes. For offset 3, a 3-bit
  // value 101 sets bits 3 and 5, giving byte 0 = 0x14.
  std::vector<uint8_t> out(16, 0);
  for (uint32_t i = 0; i < bits; ++i) {
    const uint32_t k = offset + i;
    const uint32_t bit = static_cast<uint32_t>((value >> (bits - 1 - i)) & 1);
    out[k / 8] = static_cast<uint8_t>(out[k / 8] | (bit << (7 - k % 8)));
  }
  return out;
}

TEST(BitWriter, FieldsStraddleBytesMsbFirstFromEveryOffset) {
  const uint64_t patterns[] = {0xFFFFFFFFFFFFFFFFull, 0xA5C3F00F12345678ull, 0x8000000000000001ull};
  for (uint32_t bits : {1u, 3u, 8u, 13u, 64u}) {
    for (uint32_t offset = 0; offset < 8; ++offset) {
      for (uint64_t pattern : patterns) {
        SCOPED_TRACE(testing::Message() << "bits " << bits << " offset " << offset << " pattern " << pattern);
        // The 64-bit case takes the pattern whole, since shifting 1 by 64 is undefined.
        const uint64_t value = bits == 64 ? pattern : pattern & ((uint64_t{1} << bits) - 1);
        std::vector<uint8_t> out(16, 0xEE);  // every byte written must be cleared first
        BitWriter writer;
        // A run of zero bits first places the field at each offset 0 to 7.
        writer.write(out.data(), 0, offset);
        writer.write(out.data(), value, bits);
        const auto expected = referenceBits(offset, value, bits);
        const uint32_t total = offset + bits;
        EXPECT_EQ(writer.bitsWritten(), total);
        EXPECT_EQ(writer.byteCount(), (total + 7) / 8);
        for (uint32_t i = 0; i < (total + 7) / 8; ++i) EXPECT_EQ(out[i], expected[i]) << "byte " << i;
        for (uint32_t i = (total + 7) / 8; i < 16; ++i) EXPECT_EQ(out[i], 0xEE) << "untouched byte " << i;
      }
    }
  }
}

TEST(BitWriter, MovesOnOnlyWhenItNextWritesAndCountsBytes) {
  uint8_t out[4] = {0x11, 0x22, 0x33, 0x44};
  BitWriter writer;
  EXPECT_EQ(writer.byteCount(), 0u);  // nothing written
  writer.write(out, 1, 1);
  EXPECT_EQ(writer.byteCount(), 1u);  // 1 bit used
  writer.write(out, 0x7F, 7);
  EXPECT_EQ(writer.currentByteIndex(), 0u);  // 8 bits used: still byte 0
  EXPECT_EQ(writer.currentBitsUsed(), 8u);
  EXPECT_EQ(writer.byteCount(), 1u);
  // Byte 0 is full, but byte 1 keeps 0x22 until the next write clears it.
  EXPECT_EQ(out[1], 0x22);  // the next byte is not cleared before it is written
  writer.write(out, 0, 1);
  EXPECT_EQ(writer.currentByteIndex(), 1u);
  EXPECT_EQ(writer.bitsWritten(), 9u);
  EXPECT_EQ(writer.byteCount(), 2u);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0x33);
}

TEST(BitWriter, RoomCheckNeverUsesTheLastBitOfTheRoom) {
  struct Case {
    uint32_t already, field, room;
    bool fits;
  };
  // A field fits only when the bits already written plus the field stay below room x 8: 15 bits
  // fit in 2 bytes, 16 do not, and nothing fits a room of 0.
  const Case cases[] = {
      {0, 15, 2, true}, {0, 16, 2, false}, {8, 7, 2, true}, {8, 8, 2, false},
      {0, 1, 0, false}, {0, 7, 1, true},   {0, 8, 1, false}, {3, 4, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.already << " + " << c.field << " bits in " << c.room);
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    BitWriter writer;
    writer.write(out, 0, c.already);
    const uint64_t before = writer.bitsWritten();
    EXPECT_EQ(writer.writeChecked(out, ~uint64_t{0}, c.field, c.room), c.fits);
    EXPECT_EQ(writer.bitsWritten(), c.fits ? before + c.field : before);
    for (uint32_t i = c.room; i < 4; ++i) EXPECT_EQ(out[i], 0xEE);
  }
}

}  // namespace
