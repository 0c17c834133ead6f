#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "codec/ChannelCodingState.h"
#include "codec/LpcState.h"
#include "codec/NumericBuildGuard.h"
#include "codec/PredictorUpdate.h"
#include "codec/RarerudTraits.h"
#include "codec/ReconstructionRing.h"
#include "codec/tables/QuantizerLevelTable.h"
#include "codec/tables/QuantizerLookup.h"

// The per-sample coding of the current encoders, shared by the left channel (block method)
// and the right channel (worker), and the quad channel's sample step. Every operation's order
// and precision is part of the stream format. noexcept, no allocation.

// Row M of the predictor applied to the M newest samples, newest first, from +0.0.
template <typename T, int W, int M>
[[nodiscard]] inline T predictFromRing(const LpcState<T, W, M>& lpc, const ReconstructionRing<T>& ring) noexcept {
  T p = T(0);
  uint32_t position = ring.writePosition;
  for (int j = 1; j <= M; ++j) {
    position = position == 0 ? W - 1 : position - 1;
    p = p + lpc.coefficients[M][j] * ring.samples[position];
  }
  return p;
}

// Single precision: a prediction beyond +-3.0 (exactly 3.0 is kept) falls back to the linear
// extrapolation e of the last two predictions, to 0 when e has the other sign than the last
// prediction, to the last prediction when e is larger in magnitude. Both precisions: the clamp
// min(limit, p) then max(-limit, p), which turns a NaN into +limit. The single-precision ring
// remembers the last two clamped predictions.
template <typename T>
[[nodiscard]] inline T guardAndClamp(T p, ReconstructionRing<T>& ring, T limit) noexcept {
  if constexpr (RarerudTraits<T>::kPredictionGuard) {
    const T u = ring.lastPrediction;
    if (std::fabs(p) > T(3)) {
      const T e = (u - ring.previousPrediction) + u;
      if (u * e < T(0)) {
        p = T(0);
      } else if (std::fabs(e) > std::fabs(u)) {
        p = u;
      } else {
        p = e;
      }
    }
    ring.previousPrediction = u;
  }
  p = std::min(limit, p);
  p = std::max(-limit, p);
  if constexpr (RarerudTraits<T>::kPredictionGuard) ring.lastPrediction = p;
  return p;
}

// The left/right predictor update of the precision; pipeline belongs to the channel and is
// not ready at the start of a block.
inline void updateChannelPredictor(ChannelLpc<double>& lpc, ReconstructionRing<double>& ring,
                                   DoubleUpdatePipeline& pipeline) noexcept {
  updatePredictor(lpc, ring, pipeline);
}
inline void updateChannelPredictor(ChannelLpc<float>& lpc, ReconstructionRing<float>& ring,
                                   FloatUpdatePipeline& pipeline) noexcept {
  predictorUpdate(lpc, ring, pipeline);
}

// One left or right sample x (already conditioned and widened to T) once the channel's
// predictor is updated: prediction, guard and clamp, step from residualPower and qualityScale
// (never below stepFloor, NaN included), index, reconstruction, residual power and ring write.
// Writes the sample's effective step (the level spacing times the step beyond the linear part)
// to step and returns the index; y receives the reconstructed sample.
template <typename T>
inline int32_t codeUpdatedChannelSample(ChannelLpc<T>& lpc, ReconstructionRing<T>& ring, ChannelCodingState<T>& state,
                                        const QuantizerLevelTable<T>& table, T stepFloor, T x, T& step,
                                        T& y) noexcept {
  using Traits = RarerudTraits<T>;
  const T p = guardAndClamp(predictFromRing(lpc, ring), ring, lpc.predictionLimit);
  T s = std::sqrt(state.residualPower) * state.qualityScale;
  if (!(s > stepFloor)) s = stepFloor;
  step = s;
  const int32_t q = quantizeToLevelIndex(table, (x - p) / s);
  const uint32_t m = static_cast<uint32_t>(q < 0 ? -q : q);
  if (m > table.linearCount) step = levelIntervalWidth(table, m) * s;
  const T r = dequantizeLevelIndex(table, q) * s;
  y = p + r;
  state.residualPower = (Traits::kPowerWeightNew * r) * r + state.residualPower * Traits::kPowerWeightOld;
  ring.push(y, Traits::kChannelWindow);
  return q;
}

// The predictor update, then the sample as above.
template <typename T>
inline int32_t codeChannelSample(ChannelLpc<T>& lpc, ReconstructionRing<T>& ring, ChannelPipeline<T>& pipeline,
                                 ChannelCodingState<T>& state, const QuantizerLevelTable<T>& table, T stepFloor, T x,
                                 T& step, T& y) noexcept {
  updateChannelPredictor(lpc, ring, pipeline);
  return codeUpdatedChannelSample(lpc, ring, state, table, stepFloor, x, step, y);
}

// One quad sample with its step derived from the larger of the left and right steps:
// max(left, right) / 1.4142f, at least 0.02. Returns the index.
template <typename T>
inline int32_t codeQuadSample(QuadLpc<T>& lpc, ReconstructionRing<T>& ring, ChannelCodingState<T>& state,
                              const QuantizerLevelTable<T>& table, T leftStep, T rightStep, T x) noexcept {
  using Traits = RarerudTraits<T>;
  const T divisor = static_cast<T>(1.4142f);
  const T floor = sizeof(T) == sizeof(double) ? T(0.02) : static_cast<T>(0.02f);
  updateQuadPredictor<T>(lpc, ring);
  const T p = guardAndClamp(predictFromRing(lpc, ring), ring, lpc.predictionLimit);
  T s = std::max(leftStep, rightStep) / divisor;
  if (s < floor) s = floor;
  const int32_t q = quantizeToLevelIndex(table, (x - p) / s);
  const T r = dequantizeLevelIndex(table, q) * s;
  state.residualPower = (Traits::kPowerWeightNew * r) * r + state.residualPower * Traits::kPowerWeightOld;
  ring.push(p + r, Traits::kQuadWindow);
  return q;
}
