#pragma once

#include <cstdint>

#include "codec/HuffmanCodeBuilder.h"

class TessarynInstanceConfig;

// Entropy coder of one run of quantised values for stream versions 1 to 3: the
// code header and code of the builder, then every value as its code, as an
// escape (code of +255 or -255, then the low W bits of the magnitude) or, for
// runs of zeros, as the zero-run symbol 256 followed by k one-bits and a zero
// bit standing for F(k) zeros (F = 5, 8, 13, 21, ...).
//
// One per audio source, used only by its encode-and-send thread; all state is
// fixed-size and allocated with the object.
class BlockEntropyCoder : public HuffmanCodeBuilder<1025> {
 public:
  static constexpr uint32_t kMaxEscapeWidth = 32;

  explicit BlockEntropyCoder(TessarynInstanceConfig& config) noexcept;

  // Set by every reset section. A width above 32 is rejected (logged at error;
  // the previous width stays).
  void setEscapeWidth(uint32_t width) noexcept;
  uint32_t escapeWidth() const noexcept { return escapeBits; }

  // Codes `count` values as one run at out (the run starts at bit 7 of out[0])
  // and returns its byte count; nothing is ever written at or past out[room].
  // Returns 0 when the run does not fit (header or any symbol): "Failed to
  // encode symbol" is logged and the bitstream error posted. count 0 writes
  // nothing and returns 0. c = 3 for versions 1 and 2, 4 for version 3.
  uint32_t encodeSymbols(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room, int32_t rate,
                         int32_t version) noexcept;

  // Writes one value behind what the run holds so far (code, or escape); false
  // with nothing written when the room check fails.
  bool writeSymbol(int32_t value, uint8_t* out, uint32_t room) noexcept;

 private:
  uint32_t failRun() noexcept;

  uint32_t escapeBits = 0;  // W
};
