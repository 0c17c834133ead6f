#pragma once

#include <type_traits>

#include "codec/LpcState.h"
#include "codec/RarerudTraits.h"
#include "codec/ReconstructionRing.h"

// The per-sample predictor updates of the current encoders: autocorrelation of the tapered
// window of reconstructed samples, then the Levinson-Durbin recursion; row M of coefficients
// is the predictor of the next sample. They read only reconstructed history, so a decoder
// that holds the same history derives the same predictor; the arithmetic (precision, order of
// every sum, no fused multiply-add) is part of the stream format. Every sum is accumulated one
// term at a time from +0.0 in ascending index. noexcept, no allocation.

// Left/right update of the double-precision encoder (order 15, window 128, taper length
// min(16, n / 2)). Requires ring.count >= 16.
void updatePredictor(ChannelLpc<double>& lpc, const ReconstructionRing<double>& ring) noexcept;

// What a double-precision channel update hands to the next one of the same channel: with a
// full window, the lag sums of the next window over every entry but its newest, formed while
// this update's recursion runs (the two dependency chains overlap); the next update only adds
// the terms of the sample coded in between. ready is false at the start of a run of updates
// and whenever the ring changed by anything but one push since the last update.
struct DoubleUpdatePipeline {
  static constexpr int kPrefix = ChannelLpc<double>::kPrefix;
  alignas(64) double analysis[kPrefix + RarerudTraits<double>::kChannelWindow] = {}; // zero prefix, window
  double sums[RarerudTraits<double>::kChannelOrder + 1] = {};
  bool ready = false;

  double* window() noexcept { return analysis + kPrefix; }
};

// The same update in a pipeline: row 15 of coefficients bit for bit as above. Where the window
// is full, lpc's window is left as it was.
void updatePredictor(ChannelLpc<double>& lpc, const ReconstructionRing<double>& ring,
                     DoubleUpdatePipeline& pipeline) noexcept;

// Left/right update of the single-precision encoder (order 11, window 320, taper length 8).
// While the ring holds fewer than 320 samples it computes the autocorrelation in full and sets
// ring.rebuildSums; with a full window it carries the middle sums of lags 0 ... 11 from sample
// to sample in ring.lagSums (double), refilling only window entries 0 ... 20 and 296 ... 319.
// Requires ring.count >= 8.
void predictorUpdate(ChannelLpc<float>& lpc, ReconstructionRing<float>& ring) noexcept;

// What a single-precision channel update with a full window hands to the next one of the
// same channel: the next window's head sums, its tail sums but for the newest term and the
// change of its middle sums, formed while this update's recursion runs. ready as above.
struct FloatUpdatePipeline {
  static constexpr int kPrefix = ChannelLpc<float>::kPrefix;
  alignas(64) float analysis[kPrefix + RarerudTraits<float>::kChannelWindow] = {}; // zero prefix, window ends
  float heads[RarerudTraits<float>::kChannelOrder + 1] = {};
  float tails[RarerudTraits<float>::kChannelOrder + 1] = {};
  float middleChanges[RarerudTraits<float>::kChannelOrder + 1] = {};
  bool ready = false;

  float* window() noexcept { return analysis + kPrefix; }
};

// The same update in a pipeline: row 11 of coefficients and the ring's running sums bit for
// bit as above. Where the window is full and the sums run, lpc's window is left as it was.
void predictorUpdate(ChannelLpc<float>& lpc, ReconstructionRing<float>& ring, FloatUpdatePipeline& pipeline) noexcept;

// Both channel updates of the single-precision encoder for one sample, channel c from lpc[c],
// rings[c] and pipelines[c]: the same bits as predictorUpdate(lpc[c], rings[c], pipelines[c])
// for c = 0 and 1. Where both pipelines are ready, the two recursions run as the lanes of one
// vector, so that their dependency chains overlap.
// Runs on the widest vector extension the processor has; the baseline form (SSE2 only) is
// open to tests, which compare both with the plain updates.
void predictorUpdatePair(ChannelLpc<float>* lpc, ReconstructionRing<float>* rings,
                         FloatUpdatePipeline* pipelines) noexcept;
void predictorUpdatePairBaseline(ChannelLpc<float>* lpc, ReconstructionRing<float>* rings,
                                 FloatUpdatePipeline* pipelines) noexcept;

template <typename T>
using ChannelPipeline = std::conditional_t<sizeof(T) == sizeof(double), DoubleUpdatePipeline, FloatUpdatePipeline>;

// Quad update (double: order 5, window 64, taper row by fill; float: order 3, window 32,
// row 4), with the autocorrelation accumulated in 2 (double) or 4 (float) partial sums.
template <typename T>
void updateQuadPredictor(QuadLpc<T>& lpc, const ReconstructionRing<T>& ring) noexcept;

// The single-precision quad update runs on the widest vector extension the processor has; its
// baseline form (SSE2 only) is open to tests, which compare the two.
void updateQuadPredictorBaseline(QuadLpc<float>& lpc, const ReconstructionRing<float>& ring) noexcept;

// The recursion shared by all updates: r[0 .. M] in, rows 1 ... M of coefficients out; the
// divisor is max(E, floor), the reciprocal is formed first.
template <typename T, int W, int M>
void levinsonDurbin(LpcState<T, W, M>& lpc, const T* r, T floor) noexcept;
