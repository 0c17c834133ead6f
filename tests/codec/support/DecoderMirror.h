#pragma once

// A receiver-side model of the current encoders (stream versions 1 to 3): from the reset
// section, the level indices of each block and the packet lengths alone it rebuilds the
// reconstructed samples, the step parameters, the rate set-up and the bit balance, which must
// equal the encoder's bit for bit. It shares with the encoder only the routines a receiver runs
// identically (predictor updates, quantizer-table functions, budget and rate arithmetic); the
// section parsing, the reconstruction loop and the rest are written here from the format.
// T is double for versions 1 and 2 and float for version 3.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "codec/BitBudget.h"
#include "codec/PredictorUpdate.h"
#include "codec/StreamEncoderState.h"
#include "codec/tables/QuantizerLookup.h"

namespace CodecTest {

template <typename T>
struct DecoderMirror {
  static constexpr uint32_t kSamples = 408;  // per channel and block: 2040 frames at 192 kHz, every fifth
  static constexpr bool kFloat = sizeof(T) == sizeof(float);
  static constexpr uint32_t kHistory = kFloat ? 12 : 16;
  static constexpr uint32_t kRing = kFloat ? 320 : 128;
  static constexpr uint32_t kQuadRing = kFloat ? 32 : 64;
  static constexpr uint32_t kQuadStart = kFloat ? 4 : 6;
  static constexpr int kOrder = kFloat ? 11 : 15;
  static constexpr int kQuadOrder = kFloat ? 3 : 5;

  ChannelLpc<T> lpc[2];
  QuadLpc<T> quadLpc;
  std::unique_ptr<BitBudget> budget = std::make_unique<BitBudget>();
  std::shared_ptr<Quantizer<T, 1>> quantizers[2] = {makeSharedQuantizer<T>(nullptr), makeSharedQuantizer<T>(nullptr)};
  std::shared_ptr<Quantizer<T, 1>> quadQuantizer = makeSharedQuantizer<T>(nullptr);
  int32_t rate = 0;
  uint32_t escapeWidth = 0;
  int32_t tableLimit = 0;
  std::vector<int32_t> indices[3];
  T steps[2][kSamples];
  T output[2][kSamples];  // the block's reconstructed left and right samples

  DecoderMirror() {
    lpc[0].initialise();
    lpc[1].initialise();
    quadLpc.initialise();
    *budget = BitBudget{};
  }

  ReconstructionRing<T>* rings() { return budget->template rings<T>(); }
  ChannelCodingState<T>* states() { return budget->template states<T>(); }

  static uint8_t compressNoise(int32_t level) {
    int32_t c = level;
    for (int32_t t = 8192; t >= 32; t /= 2) {
      if (c > t) c = t + (c - t) / 2;
    }
    return static_cast<uint8_t>(c & 0xFF);
  }

  // Reads the reset section at the start of p (its whole length, VBR trailer included, must
  // be there); returns its length.
  size_t readSection(std::span<const uint8_t> p, int32_t version) {
    const bool plus = (p[4] & 0x40) != 0;
    const bool vbr = (p[4] & 0x20) != 0;
    const size_t slotBytes = plus ? 14 : 18;
    const size_t historyBytes = slotBytes - 2;
    rate = (p[2] << 8) | p[3];
    for (int c = 0; c < 2; ++c) {
      const uint8_t* slot = p.data() + 5 + slotBytes * c;
      ReconstructionRing<T>& ring = rings()[c];
      for (uint32_t k = 0; k < kRing; ++k) ring.samples[k] = T(0);
      for (uint32_t k = 0; k < kHistory; ++k) ring.samples[k] = (static_cast<T>(slot[k]) - T(128)) / T(128);
      ring.writePosition = kHistory;
      ring.count = kHistory;
      if constexpr (kFloat) {
        for (double& s : ring.lagSums) s = 0.0;
        ring.lastPrediction = ring.samples[kHistory - 1];
        ring.previousPrediction = ring.samples[kHistory - 2];
        ring.rebuildSums = false;
      }
      for (uint32_t k = 0; k < kRing + 32; ++k) lpc[c].analysis[k] = T(0);
      std::memset(lpc[c].coefficients, 0, sizeof lpc[c].coefficients);
      const T power = static_cast<T>(slot[historyBytes]) / T(255);
      states()[c].residualPower = power * power;
      const T scale = (static_cast<T>(slot[historyBytes + 1]) / T(255)) * (static_cast<T>(slot[historyBytes + 1]) / T(255));
      states()[c].qualityScale = scale + scale;
    }
    ReconstructionRing<T>& quad = rings()[2];
    for (uint32_t k = 0; k < kQuadRing; ++k) quad.samples[k] = T(0);
    quad.writePosition = kQuadStart;
    quad.count = kQuadStart;
    for (uint32_t k = 0; k < kQuadRing + 32; ++k) quadLpc.analysis[k] = T(0);
    std::memset(quadLpc.coefficients, 0, sizeof quadLpc.coefficients);
    budget->balanceBits = 0;

    size_t length = 5 + 2 * slotBytes;
    int32_t noise = 1;
    int32_t ceiling = rate;
    if (vbr) {
      const uint8_t code = p[length];
      for (int32_t level : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 80, 96, 128, 192, 256}) {
        if (compressNoise(level) == code) noise = level;
      }
      ceiling = (p[length + 1] << 8) | p[length + 2];
      length += 3;
    }
    if constexpr (kFloat) {
      budget->streamVersion = version;
      escapeWidth = setUpFrameBudget(*budget, *quantizers[0], *quantizers[1], rate, plus, vbr, plus ? noise : 1, ceiling,
                                     false);
    } else {
      escapeWidth = setUpDoubleEncoderBudget(*budget, *quantizers[0], *quantizers[1], rate, version);
    }
    const float exponent = static_cast<float>(static_cast<uint32_t>(rate - 64)) * 0.015625f + 0.5f;
    tableLimit = 1 << static_cast<uint32_t>(exponent);
    return length;
  }

  T predictFrom(const T (&row)[kOrder + 1], const ReconstructionRing<T>& ring, uint32_t used, int order) {
    T p = T(0);
    for (int j = 1; j <= order; ++j) p = p + row[j] * ring.samples[(ring.writePosition + used - j) % used];
    return p;
  }

  T limit(T p, ReconstructionRing<T>& ring) {
    if constexpr (kFloat) {
      const T u = ring.lastPrediction;
      if (std::fabs(p) > T(3)) {
        const T e = (u - ring.previousPrediction) + u;
        p = u * e < T(0) ? T(0) : (std::fabs(e) > std::fabs(u) ? u : e);
      }
      ring.previousPrediction = u;
    }
    p = std::min(T(1.5), p);
    p = std::max(T(-1.5), p);
    if constexpr (kFloat) ring.lastPrediction = p;
    return p;
  }

  void store(ReconstructionRing<T>& ring, T y, uint32_t used) {
    ring.samples[ring.writePosition] = y;
    ring.writePosition = (ring.writePosition + 1) % used;
    if (ring.count != UINT32_MAX) ring.count += 1;
  }

  // Rebuilds one block from its indices; returns the reconstructed energy as the block method
  // reports it.
  float rebuild() {
    const T newWeight = kFloat ? T(0.03f) : T(0.1);
    const T oldWeight = kFloat ? T(0.97f) : T(0.9);
    float energy[2] = {0.0f, 0.0f};
    for (int c = 0; c < 2; ++c) {
      ReconstructionRing<T>& ring = rings()[c];
      ChannelCodingState<T>& state = states()[c];
      const QuantizerLevelTable<T>& table = quantizers[c]->tables[state.levelTableIndex];
      for (uint32_t i = 0; i < kSamples; ++i) {
        if constexpr (kFloat) {
          predictorUpdate(lpc[c], ring);
        } else {
          updatePredictor(lpc[c], ring);
        }
        T coefficients[kOrder + 1];
        std::memcpy(coefficients, lpc[c].coefficients[kOrder], sizeof coefficients);
        const T p = limit(predictFrom(coefficients, ring, kRing, kOrder), ring);
        T s = std::sqrt(state.residualPower) * state.qualityScale;
        if (!(s > quantizers[c]->minStep)) s = quantizers[c]->minStep;
        const int32_t q = indices[c][i];
        const uint32_t m = static_cast<uint32_t>(std::abs(q));
        steps[c][i] = m > table.linearCount ? levelIntervalWidth(table, m) * s : s;
        const T r = dequantizeLevelIndex(table, q) * s;
        const T y = p + r;
        state.residualPower = (newWeight * r) * r + state.residualPower * oldWeight;
        store(ring, y, kRing);
        output[c][i] = y;
        if constexpr (kFloat) {
          energy[c] = y * y + energy[c];
        } else {
          energy[c] = static_cast<float>(static_cast<double>(energy[c]) + y * y);
        }
      }
    }
    ReconstructionRing<T>& ring = rings()[2];
    ChannelCodingState<T>& state = states()[2];
    const QuantizerLevelTable<T>& table = quadQuantizer->tables[0];
    for (uint32_t i = 0; i < kSamples; ++i) {
      updateQuadPredictor<T>(quadLpc, ring);
      T p = T(0);
      for (int j = 1; j <= kQuadOrder; ++j) {
        p = p + quadLpc.coefficients[kQuadOrder][j] * ring.samples[(ring.writePosition + kQuadRing - j) % kQuadRing];
      }
      p = limit(p, ring);
      T s = std::max(steps[0][i], steps[1][i]) / static_cast<T>(1.4142f);
      const T floor = kFloat ? static_cast<T>(0.02f) : T(0.02);
      if (s < floor) s = floor;
      const T r = dequantizeLevelIndex(table, indices[2][i]) * s;
      state.residualPower = (newWeight * r) * r + state.residualPower * oldWeight;
      store(ring, p + r, kQuadRing);
    }
    return energy[0] + energy[1];
  }

  // The rate control after a block: bytes is the packet's length (header included) without the
  // reset section, energy what rebuild returned.
  void charge(int32_t bytes, float energy) {
    const T factor = chargeBitBudget<T>(*budget, 10625, bytes, 2 * kSamples);
    const float rms = budgetRms(energy, 2 * kSamples);
    for (int c = 0; c < 2; ++c) {
      const T floor = quantizers[c]->minStep;
      applyQualityFactor<T>(states()[c], factor, rms, floor, kFloat ? quantizers[c]->minScale : floor);
    }
  }
};

}  // namespace CodecTest
