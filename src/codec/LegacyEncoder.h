#pragma once

#include <cstdint>
#include <memory>

#include "codec/LegacyChannelState.h"
#include "codec/LegacyHistoryRing.h"
#include "codec/LegacyQuantizer.h"
#include "codec/LpcLanePredictor.h"
#include "platform/AlignedNew.h"

class TessarynInstanceConfig;

// The encoder of stream version 0 (shown "1"): backward-adaptive predictive
// coding sample by sample. Each channel predicts from its own reconstructed
// history (16 samples left and right, 6 quad) with the least-error order of a
// windowed Levinson-Durbin recursion, quantises the residual by an adaptive step
// onto a companding level table and sends the signed level index. Everything
// that feeds the history, the steps or the budget is computed exactly as a
// decoder repeats it.
//
// All operations run on the owning audio source's encode-and-send thread. No
// allocation after construction. resetState must run before the first
// encodeBlock (it sets the rate and builds the level tables).
class LegacyEncoder final : public AlignedNew<LegacyEncoder> {
 public:
  static constexpr uint32_t kMaxBlock = 4096;
  static constexpr uint32_t kSlotBytes = 18;
  // The quad step is derived from the larger channel step divided by 1.4142 in
  // single precision.
  static constexpr double kQuadStepDivisor = static_cast<double>(1.4142f);
  static constexpr double kQuadMinimumStep = 0.02;

  // Throws std::bad_alloc when a level table cannot be allocated.
  explicit LegacyEncoder(TessarynInstanceConfig* config);
  LegacyEncoder(const LegacyEncoder&) = delete;
  LegacyEncoder& operator=(const LegacyEncoder&) = delete;

  // The step divisor N = 2^s, s = (rate - 64) / 64 rounded half up (formed in
  // single precision): 16 for 320 and 340 kbit/s, 32 for 360 to 400. Rates below
  // 64 give 1; s is limited to 9 (N 512, the largest table that fits 4096 levels).
  static uint32_t stepDivisor(uint32_t rateKbps) noexcept;

  // Codes one block. samples: three float[4096] arrays (left, right, quad), the
  // first n valid; indices: three int32[4096] arrays receiving n signed level
  // indices each. energy: the single-precision sum of the squared left and right
  // reconstructions; sampleCount: 2n. Returns 1 when every quad index is 0
  // (also for n = 0), else 0. n is limited to kMaxBlock.
  uint32_t encodeBlock(const float* samples, int32_t* indices, uint32_t n, float& energy,
                       uint32_t& sampleCount) noexcept;

  // The rate control after a block's packet: durationUs of the block, bytes of
  // the packet without its reset section, energy and sampleCount of encodeBlock.
  void updateBitBudget(uint64_t durationUs, uint32_t bytes, float energy, uint32_t sampleCount) noexcept;

  // The state reset of a reset section at rate rateKbps: writes the left slot at
  // slots and the right slot 18 bytes on (16 history codes oldest first, power
  // code, scale code), continues from exactly what the codes stand for, clears
  // the quad history and the budget fill, sets the rate and rebuilds the three
  // level tables. Returns the escape width W = ceil(log2(levelCount)).
  uint32_t resetState(uint8_t* slots, uint32_t newRateKbps) noexcept;

  TessarynInstanceConfig* config;  // not owned; the reset logs through its logger
  LegacyChannelState channels[3];  // left, right, quad
  LegacyHistoryRing histories[3];  // left, right (16 used), quad (6 used)
  uint32_t rateKbps = 0;
  int32_t budgetFill = 0;          // bits sent minus bits allowed, over blocks
  alignas(64) double stepHistory[2][kMaxBlock];
  alignas(64) double reconstructed[2][kMaxBlock];  // left and right y of the current block
  LpcLanePredictor<16, DoublePair> pairPredictor;  // left and right, one lane each
  LpcLanePredictor<6, double> quadLanePredictor;
  std::shared_ptr<LegacyQuantizer<1>> quantizers[2];
  LegacyQuantizer<1> quadQuantizer;

 private:
  // Codes all three channels; returns 1 when every quad index is 0.
  uint32_t codeChannels(const float* samples, uint32_t n, int32_t* indices) noexcept;

  // Block-local sliding histories of codeChannels.
  alignas(64) DoublePair pairHistory[2 * 16];
  double quadHistory[2 * 6];
};
