#pragma once

#include <cstdint>
#include <type_traits>

// The reconstructed samples of one channel of a current encoder: exactly what a decoder
// rebuilds from the stream. Only the first L entries are used (128 or 320 for left and right,
// 64 or 32 for the quad channel); the newest sample stands at writePosition - 1 modulo L.
template <typename T>
struct ReconstructionRing {
  static constexpr int kCapacity = 512;

  T samples[kCapacity];
  uint32_t writePosition; // slot of the next reconstructed sample
  uint32_t count;         // samples written since the last reset section; saturates at 2^32 - 1
  T lastPrediction;       // clamped prediction of the last sample (single-precision encoder)
  T previousPrediction;   // clamped prediction of the sample before it
  bool rebuildSums;       // the single-precision update rebuilds lagSums from its window
  double lagSums[16];     // running middle sums of that update's autocorrelation, lags 0 ... 11

  // Stores y at writePosition and advances it modulo used; count never wraps below the window.
  void push(T y, uint32_t used) noexcept {
    samples[writePosition] = y;
    writePosition = writePosition + 1 == used ? 0 : writePosition + 1;
    if (count != UINT32_MAX) ++count;
  }

  // The j-th newest sample (j >= 1) of a ring of used length `used`.
  T newest(uint32_t j, uint32_t used) const noexcept { return samples[(writePosition + used - j) % used]; }
};

static_assert(std::is_trivially_copyable_v<ReconstructionRing<double>>);
