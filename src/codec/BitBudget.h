#pragma once

#include <cstdint>

#include "codec/ChannelCodingState.h"
#include "codec/ReconstructionRing.h"
#include "codec/tables/Quantizer.h"

// The per-channel records and the rate control of one current encoder. Each encoder uses the
// set of its own precision (index 0 left, 1 right, 2 quad) and leaves the other set zero.
// The rate-control fields are set at every reset section and read by updateBitBudget; the
// balance accumulates from block to block and is cleared by every reset section.
struct BitBudget {
  ChannelCodingState<double> doubleStates[3];
  ReconstructionRing<double> doubleRings[3];
  ChannelCodingState<float> floatStates[3];
  ReconstructionRing<float> floatRings[3];

  bool plusMode;        // Plus mode as configured at the last reset
  bool vbr;             // variable bit rate as configured at the last reset
  int32_t noiseLevel;   // VBR noise level in units of 2^-15
  int32_t maxRateKbps;  // budget rate under VBR
  bool mono;            // always false in this system (no setting offers mono coding)
  int32_t streamVersion; // 1, 2 or 3
  int32_t rateKbps;     // bit rate after clamping
  int32_t balanceBits;  // allowances minus bits spent, at most 10 x the budget rate

  // The precision's own set.
  template <typename T>
  ChannelCodingState<T>* states() noexcept {
    if constexpr (sizeof(T) == sizeof(double)) return doubleStates; else return floatStates;
  }
  template <typename T>
  ReconstructionRing<T>* rings() noexcept {
    if constexpr (sizeof(T) == sizeof(double)) return doubleRings; else return floatRings;
  }
  template <typename T>
  const ChannelCodingState<T>* states() const noexcept {
    if constexpr (sizeof(T) == sizeof(double)) return doubleStates; else return floatStates;
  }
  template <typename T>
  const ReconstructionRing<T>* rings() const noexcept {
    if constexpr (sizeof(T) == sizeof(double)) return doubleRings; else return floatRings;
  }
};

// The arithmetic of the bit budget and the rate set-up as functions of their inputs, so that
// a receiver-side model runs exactly the same code. All noexcept, no allocation.

// Steps 1 to 6 of the budget update after one block: updates balanceBits and returns the
// quality factor (2 to the excess bits per sample, at least 0.75, doubled rise above 6).
// T is the encoder's precision; versions below 2 use the older charging rule.
template <typename T>
[[nodiscard]] T chargeBitBudget(BitBudget& budget, uint64_t durationUs, int32_t bytes, uint32_t sampleCount) noexcept;

// Step 7: the block's reconstructed RMS in single precision.
[[nodiscard]] float budgetRms(float energySum, uint32_t energyCount) noexcept;

// Step 8 for one channel: keeps a floored channel's scale in silence, otherwise multiplies
// qualityScale by factor, not below lowest (minStep in the double encoder, minScale in the
// float encoder).
template <typename T>
void applyQualityFactor(ChannelCodingState<T>& state, T factor, float rms, T stepFloor, T lowest) noexcept;

// The smallest quality scale factor of the float encoder for a per-channel rate r in kbit/s.
[[nodiscard]] float frameBudgetMinScale(uint32_t r, bool vbr) noexcept;

// The float encoder's rate set-up at a reset section: stores the rate-control fields, sets the
// left and right levelTableIndex, both quantizers' minScale and minStep, and raises (never
// lowers) both qualityScale values to the new minScale. Returns log2 N of the left table.
uint32_t setUpFrameBudget(BitBudget& budget, Quantizer<float, 1>& left, Quantizer<float, 1>& right, int32_t rateKbps,
                          bool plus, bool vbr, int32_t noiseLevel, int32_t maxRateKbps, bool mono) noexcept;

// The double encoder's rate set-up at a reset section: version, noise level 1, ceiling 320,
// rate clamped to 320 ... 576, no Plus, VBR or mono; left and right level table of that rate
// and minStep 2^-15 in both quantizers. Returns log2 N of the left table (7 to 10).
uint32_t setUpDoubleEncoderBudget(BitBudget& budget, Quantizer<double, 1>& left, Quantizer<double, 1>& right,
                                  int32_t rateKbps, int32_t streamVersion) noexcept;
