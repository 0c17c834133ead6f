#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/BitWriter.h"

class TessarynInstanceConfig;

// Recovers the 1187.5 bit/s RDS data bits of each block from the demodulated
// RDS band (baseband, 0 to 2375 Hz, at the input rate) and writes the RDS
// section of the stream payload:
//   byte 0: bits 0-5 N (data bits that follow, at most 63), bit 6 boundary
//           flag, bit 7 pending flag (one undecided half-bit decision carried
//           into the next block);
//   bytes 1-2: bit-clock phase J at the first frame of the next block, 16 bits
//           big-endian (65536 wraps to 0);
//   then the N data bits, MSB first, zero-padded.
//
// A bit-rate loop and a double-rate loop track the bit clock; a matched filter
// over a sine template gives one decision per half bit; pairs of half-bit
// decisions are aligned by the pairing offset. All arithmetic is single
// precision in the stated order, since it fixes the bytes of the section.
//
// One per audio source; runs only on its encode-and-send thread. State
// carries over from block to block; nothing allocates after construction.
class RdsBitExtractor {
 public:
  static constexpr uint32_t kTemplateSize = 4096;
  static constexpr uint32_t kDecisionCapacity = 4096;
  static constexpr uint32_t kRingSize = 64;
  static constexpr uint32_t kMaxDataBits = 63;
  static constexpr uint32_t kMaxSectionBytes = 3 + (kMaxDataBits + 7) / 8;  // 11

  explicit RdsBitExtractor(TessarynInstanceConfig& config) noexcept;

  // Bit-clock cycles per input frame: the block step sets bitRate() / fs
  // (single precision) before every extract.
  void setNominalIncrement(float cyclesPerFrame) noexcept { increment = cyclesPerFrame; }
  float nominalIncrement() const noexcept { return increment; }
  float bitRate() const noexcept { return bitsPerSecond; }

  // Runs the loops over the rds field of `count` frames (any frame record with
  // a float member `rds`), then writes the section at out (room for
  // kMaxSectionBytes) and returns its length, 3 + ceil(N / 8).
  template <typename Frame>
  int32_t extract(const Frame* frames, uint32_t count, uint8_t* out) noexcept {
    for (uint32_t i = 0; i < count; ++i) processSample(frames[i].rds);
    return finishBlock(out);
  }

  // Steps after the last frame: pairing, data bits (at most 63; further
  // decisions are dropped), carry-over and the section header. Returns the
  // section length.
  int32_t finishBlock(uint8_t* out) noexcept;

  // The matched filter for one sample and its template value: a change of the
  // template's sign bit (so -0 counts as negative) closes the half bit.
  void applyMatchedFilter(float x, float templateValue) noexcept;

  // Appends one half-bit decision (0 or 1); false when the list is full.
  bool addDecision(uint32_t decision) noexcept;

  // The clear of an input reset: empties the decision list (nothing carried)
  // and sets the matched-filter accumulator and the previous template value
  // to +0. Clock loops, smoothed power, pairing offset and shift counter stay.
  void clearRunningState() noexcept;

  float smoothedPower() const noexcept { return power; }
  float bitLoopPhase() const noexcept { return bitLoop.phase; }
  float doubleLoopPhase() const noexcept { return doubleLoop.phase; }
  uint32_t pairingOffset() const noexcept { return offset; }
  uint32_t shiftCount() const noexcept { return shiftCounter; }
  uint32_t decisionCount() const noexcept { return decisions; }

 private:
  struct ClockLoop {
    float phase = 0.0f;  // cycles, 0 to 1
    bool wrap = false;
    float accI = 0.0f;
    float accQ = 0.0f;
    float ringI[kRingSize] = {};
    float ringQ[kRingSize] = {};
    uint32_t index = 0;
    float sumI = 0.0f;
    float sumQ = 0.0f;
    // The phase correction correctionOf(sumI, sumQ); the sums change once per
    // cycle, so it is formed then and not at every sample. +0 for zero sums.
    float correction = 0.0f;
  };

  // sumQ / ((|(sumI, sumQ)| + 0.000001) x 262144), single precision.
  static float correctionOf(float sumI, float sumQ) noexcept;
  static void advance(ClockLoop& loop, float step, float input) noexcept;
  float bitPhase() const noexcept;
  void processSample(float x) noexcept;

  TessarynInstanceConfig& config;
  float bitsPerSecond = 1187.5f;
  float increment = 0.0f;  // C
  float power = 0.0f;      // w
  float table[kTemplateSize];
  ClockLoop bitLoop;
  ClockLoop doubleLoop;
  float previousTemplate = 0.0f;
  float accumulator = 0.0f;
  uint32_t decisionList[kDecisionCapacity] = {};
  uint32_t decisions = 0;
  uint32_t offset = 0;
  uint32_t shiftCounter = 0;
  BitWriter writer;
};
