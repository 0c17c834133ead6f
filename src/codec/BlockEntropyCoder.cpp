/*
 * Codes one run of quantised values into a caller's buffer. buildTable writes the code header
 * first; each value then goes out as its code or as an escape, while five or more zeros become a
 * zero-run symbol with a unary length. Any failed room check ends the run with 0 and posts the
 * bitstream error.
 */
#include "codec/BlockEntropyCoder.h"

#include "settings/TessarynInstanceConfig.h"

namespace {

uint32_t magnitudeOf(int32_t value) noexcept {
  // Negating in unsigned arithmetic also yields the magnitude of INT32_MIN without overflow.
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

}  // namespace

BlockEntropyCoder::BlockEntropyCoder(TessarynInstanceConfig& config) noexcept : HuffmanCodeBuilder<1025>(config) {}

void BlockEntropyCoder::setEscapeWidth(uint32_t width) noexcept {
  if (width > kMaxEscapeWidth) {
    config.logger.log(TessaLogger::kError, "Escape width {} rejected, keeping {}", width, escapeBits);
    return;
  }
  escapeBits = width;
}

bool BlockEntropyCoder::writeSymbol(int32_t value, uint8_t* out, uint32_t room) noexcept {
  const uint32_t magnitude = magnitudeOf(value);
  // A value below 255 in magnitude uses its own code when the table gave it one; anything else
  // falls through to the escape of its sign.
  if (magnitude < 255) {
    const CodeTableEntry& entry = codeOf(value);
    if (entry.length != 0) return writer.writeChecked(out, entry.code, entry.length, room);
  }
  const CodeTableEntry& escape = codeOf(value > 0 ? kEscapeSymbol : -kEscapeSymbol);
  // Code and magnitude bits are checked together, so an escape is written whole or not at all;
  // magnitude bits above W are masked off.
  if (!writer.fits(uint64_t{escape.length} + escapeBits, room)) return false;
  writer.write(out, escape.code, escape.length);
  const uint64_t mask = escapeBits >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << escapeBits) - 1;
  writer.write(out, magnitude & mask, escapeBits);
  return true;
}

uint32_t BlockEntropyCoder::failRun() noexcept {
  config.logger.log(TessaLogger::kError, "Failed to encode symbol");
  config.messages.post(2, 0, "Bitstream error - decoding failed. Check the log for details");
  return 0;
}

uint32_t BlockEntropyCoder::encodeSymbols(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room,
                                          int32_t rate, int32_t version) noexcept {
  if (count == 0) return 0;
  const uint32_t weightBits = version == 3 ? 4 : 3;
  if (!buildTable(values, count, out, room, rate, weightBits)) return failRun();

  const CodeTableEntry zero = codeOf(0);
  const CodeTableEntry zeroRun = codeOf(kZeroRunSymbol);
  uint32_t i = 0;
  while (i < count) {
    if (values[i] == 0) {
      uint32_t r = 1;
      while (i + r < count && values[i + r] == 0) ++r;
      if (r >= 5) {
        // F(k): the largest of 5, 8, 13, 21, ... not above r.
        uint32_t k = 0;
        uint32_t f = 5;
        uint32_t fNext = 8;
        while (fNext <= r) {
          const uint32_t sum = f + fNext;
          f = fNext;
          fNext = sum;
          ++k;
        }
        // Single zero codes are used when f of them take fewer bits than the run symbol and its k
        // + 1 length bits.
        if (zero.length != 0 && uint64_t{zeroRun.length} + k + 1 > uint64_t{zero.length} * f) {
          for (uint32_t j = 0; j < f; ++j) {
            if (!writeSymbol(0, out, room)) return failRun();
          }
        } else {
          if (!writer.writeChecked(out, zeroRun.code, zeroRun.length, room)) return failRun();
          // k one-bits and the closing zero-bit.
          if (!writer.writeChecked(out, ((uint64_t{1} << k) - 1) << 1, k + 1, room)) return failRun();
        }
        i += f;
        continue;
      }
    }
    if (!writeSymbol(values[i], out, room)) return failRun();
    ++i;
  }

  const uint32_t bytes = writer.byteCount();
  // The overrun is only logged after writing; the count is still returned.
  if (bytes > room) config.logger.log(TessaLogger::kError, "Huff resulted in too many bytes, {} / {}", bytes, room);
  return bytes;
}
