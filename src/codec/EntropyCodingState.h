#pragma once

#include <cstdint>
#include <span>

#include "codec/BlockEntropyCoder.h"
#include "codec/LegacyHuffmanCoder.h"

class TessarynInstanceConfig;

// The entropy-coding state of one audio source and the coding of one block:
// the left/right pair jointly or as left plus difference (whichever is
// strictly shorter), then the quad channel unless it is silent.
//
// Payload layout written here, from offset S = R + 2 + B (behind the reset
// section, the pilot phase and the RDS section):
//   joint run (2n values: left, then right)     when differenceCoded is false
//   left run, then difference run (right - left) when differenceCoded is true
//   quad run                                    unless quadSilent
// Every run starts on a byte boundary.
//
// About 210 kB: allocate it once with its owner. Used only by the owner's
// encode-and-send thread.
class EntropyCodingState {
 public:
  static constexpr uint32_t kPayloadBytes = 32768;
  static constexpr uint32_t kMaxValuesPerChannel = 4096;
  static constexpr uint32_t kQuantisedValues = 3 * kMaxValuesPerChannel;  // left, right, quad arrays

  explicit EntropyCodingState(TessarynInstanceConfig& config) noexcept;

  // quantised: the three int32[4096] arrays of the block encoder, left, right
  // and quad one after the other, the first n of each valid. payload: the
  // payload buffer; bytes before S and from the end of the chosen coding on are
  // never changed. rate: the bit rate latched by the last reset section
  // (versions 1 to 3); version: the stream version 0 to 3.
  //
  // Outputs as the block step expects them (it sets position = 0,
  // differenceCoded = false, quadLength = 0 beforehand): position = payload
  // offset behind the pair run(s); differenceCoded set when the difference
  // coding was chosen; quadLength = byte count of the quad run (untouched when
  // quadSilent). The payload is position + quadLength bytes long.
  //
  // Returns false when the block cannot go out whole: the joint run or the
  // quad run failed (the outputs are still filled), or n is 0 or above 4096,
  // S is beyond the payload or the version is unknown (nothing written).
  bool entropyCodeBlock(std::span<const int32_t, kQuantisedValues> quantised, std::span<uint8_t, kPayloadBytes> payload,
                        uint32_t n, uint32_t resetBytes, uint32_t rdsBytes, bool quadSilent, uint32_t& position,
                        bool& differenceCoded, uint32_t& quadLength, int32_t rate, int32_t version) noexcept;

  BlockEntropyCoder& blockCoder() noexcept { return blockEntropyCoder; }
  LegacyHuffmanCoder& legacyCoder() noexcept { return legacyHuffmanCoder; }

 private:
  uint32_t codePairRun(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room, int32_t rate,
                       int32_t version) noexcept;
  uint32_t codeQuadRun(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room, int32_t rate,
                       int32_t version) noexcept;

  uint8_t scratch[kPayloadBytes] = {};
  int32_t joint[2 * kMaxValuesPerChannel] = {};
  int32_t difference[2 * kMaxValuesPerChannel] = {};
  BlockEntropyCoder blockEntropyCoder;
  LegacyHuffmanCoder legacyHuffmanCoder;
};
