/*
 * Codes the block's pair channels twice and keeps the shorter. The joint run goes straight into
 * the payload. The left and difference runs go into scratch at the same offset. Only a strictly
 * shorter trial is copied over the joint run. The quad run then follows at the final position.
 * Version 0 uses the legacy Huffman coder, and versions 1 to 3 use the block entropy coder.
 */
#include "codec/EntropyCodingState.h"

#include <cstring>

#include "settings/TessarynInstanceConfig.h"

EntropyCodingState::EntropyCodingState(TessarynInstanceConfig& config) noexcept
    : blockEntropyCoder(config), legacyHuffmanCoder(config) {}

uint32_t EntropyCodingState::codePairRun(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room,
                                         int32_t rate, int32_t version) noexcept {
  // A zero byte count from either coder means the run did not fit.
  if (version == 0) return legacyHuffmanCoder.writeHuffmanBlock(values, count, out, room);
  return blockEntropyCoder.encodeSymbols(values, count, out, room, rate, version);
}

uint32_t EntropyCodingState::codeQuadRun(const int32_t* values, uint32_t count, uint8_t* out, uint32_t room,
                                         int32_t rate, int32_t version) noexcept {
  if (version == 0) return legacyHuffmanCoder.writeHuffmanRunBlock(values, count, out, room);
  return blockEntropyCoder.encodeSymbols(values, count, out, room, rate, version);
}

bool EntropyCodingState::entropyCodeBlock(std::span<const int32_t, kQuantisedValues> quantised,
                                          std::span<uint8_t, kPayloadBytes> payload, uint32_t n, uint32_t resetBytes,
                                          uint32_t rdsBytes, bool quadSilent, uint32_t& position,
                                          bool& differenceCoded, uint32_t& quadLength, int32_t rate,
                                          int32_t version) noexcept {
  // These checks return before anything is written; an n above 4096 would read past a channel
  // array.
  if (n == 0 || n > kMaxValuesPerChannel || version < 0 || version > 3) return false;
  // The sum is formed in 64 bits so large section sizes cannot wrap past the check; for example, R
  // = 100 and B = 30 give S = 132.
  const uint64_t start = uint64_t{resetBytes} + 2 + rdsBytes;
  if (start > kPayloadBytes) return false;
  const uint32_t s = static_cast<uint32_t>(start);
  const int32_t* left = quantised.data();
  const int32_t* right = left + kMaxValuesPerChannel;
  const int32_t* quad = right + kMaxValuesPerChannel;

  // Step 1: the work arrays and M, the largest magnitude of the 32-bit
  // differences (formed in unsigned arithmetic: the wrap is the format's).
  uint32_t largest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    joint[i] = left[i];
    joint[n + i] = right[i];
    difference[i] = left[i];
    const uint32_t d = static_cast<uint32_t>(right[i]) - static_cast<uint32_t>(left[i]);
    difference[n + i] = static_cast<int32_t>(d);
    // For example, left 5 and right 2 give d = 0xFFFFFFFD with magnitude 3; left INT32_MIN and
    // right 0 give d = 0x80000000, whose magnitude stays 2^31.
    const uint32_t magnitude = (d & 0x80000000u) != 0 ? 0u - d : d;
    largest = magnitude > largest ? magnitude : largest;
  }

  // Steps 2 and 3: the joint coding.
  const uint32_t pairRoom = kPayloadBytes - s;
  // The end of the joint run is the mark the difference trial must beat.
  const uint32_t jointBytes = codePairRun(joint, 2 * n, payload.data() + s, pairRoom, rate, version);
  position = s + jointBytes;
  bool whole = jointBytes != 0;

  // Step 4: the difference trial, when every difference has a raw form.
  const uint32_t width = version == 0 ? legacyHuffmanCoder.escapeWidth() : blockEntropyCoder.escapeWidth();
  // The shift is done in 64 bits, so a width of 32 still gives 2^32 - 1.
  if (uint64_t{largest} <= (uint64_t{1} << width) - 1) {
    const uint32_t leftBytes = codePairRun(difference, n, scratch + s, pairRoom, rate, version);
    // A trial whose runs do not both fit is abandoned: it is no coding at all.
    if (leftBytes != 0) {
      const uint32_t differenceBytes =
          codePairRun(difference + n, n, scratch + s + leftBytes, pairRoom - leftBytes, rate, version);
      // Ties keep the joint coding; for example, S = 10 with a 400-byte joint run gives 410, and
      // runs of 150 + 250 bytes are not chosen.
      if (differenceBytes != 0 && s + leftBytes + differenceBytes < position) {
        differenceCoded = true;
        std::memcpy(payload.data() + s, scratch + s, leftBytes + differenceBytes);
        position = s + leftBytes + differenceBytes;
      }
    }
  }

  // Step 5: the quad run.
  if (!quadSilent) {
    // The quad run starts at position, so it follows the kept pair coding and overwrites any
    // leftover joint bytes.
    quadLength = codeQuadRun(quad, n, payload.data() + position, kPayloadBytes - position, rate, version);
    if (quadLength == 0) whole = false;
  }
  return whole;
}
