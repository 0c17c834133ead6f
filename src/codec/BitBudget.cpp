/*
 * Rate control shared by both encoders. After each block, chargeBitBudget weighs the bits spent
 * against the allowance for the block's duration, carries the difference as a balance and turns
 * the charged excess per sample into a quality factor. applyQualityFactor multiplies that factor
 * into each channel's qualityScale. The set-up functions, run at a reset section, clamp the rates,
 * pick the level table and fix the floors under the per-sample step.
 */
#include "codec/BitBudget.h"

#include <algorithm>
#include <cmath>

#include "codec/NumericBuildGuard.h"
#include "codec/PowerOfTwoTable.h"
#include "codec/tables/LevelTableChoice.h"

namespace {
constexpr float kSilenceRms = 1e-4f;
constexpr float kMinStepUnit = 0x1p-15f;
constexpr uint32_t kMaxFrameRateKbps = 1000;
} // namespace

template <typename T>
T chargeBitBudget(BitBudget& budget, uint64_t durationUs, int32_t bytes, uint32_t sampleCount) noexcept {
  // Steps 1 and 2: budget rate, allowance, cap and spent bits.
  const int32_t rate = budget.vbr ? budget.maxRateKbps : budget.rateKbps;
  // Kilobits per second times microseconds over 1000 gives bits: 20000 us at 320 kbit/s allows
  // 6400 bits, with a cap of 3200.
  const int32_t allowance = static_cast<int32_t>(durationUs * static_cast<uint64_t>(static_cast<int64_t>(rate)) / 1000u);
  const int32_t cap = 10 * rate;
  const int32_t spent = 8 * bytes;

  // Step 3: charged bits.
  int32_t charged;
  if (budget.streamVersion < 2) {
    budget.balanceBits = std::min(budget.balanceBits + allowance - spent, cap);
    // Older rule: 6400 allowed and 8000 spent from a zero balance leave -1600 and charge max(6000,
    // 9600) = 9600 bits.
    charged = std::max(3 * spent / 4, spent - budget.balanceBits);
  } else {
    int32_t balance = std::min(budget.balanceBits + allowance - spent, cap);
    if (budget.vbr && balance > 0) balance = 0;
    budget.balanceBits = balance;
    int32_t rest = balance;
    int32_t parts[5];
    // Slices the balance into five parts of at most one allowance each on the negative side; a
    // positive balance lands whole in the first part. Balance -15000 with allowance 6400 gives
    // -6400, -6400, -2200, 0, 0, so the correction is -200 - 400 - 275 = -875 and 875 bits are
    // added to the charge.
    for (int32_t& part : parts) {
      part = std::max(rest, -allowance);
      rest = rest - part;
    }
    const int32_t correction = parts[0] / 32 + parts[1] / 16 + parts[2] / 8 + parts[3] / 4 + parts[4] / 2;
    if (balance > 0) {
      // A surplus never pulls the charge below the allowance, and a block within its allowance is
      // charged as spent.
      charged = spent <= allowance ? spent : std::max(spent - correction, allowance);
    } else if (balance == 0) {
      charged = spent;
    } else {
      charged = spent - correction;
    }
  }

  // Steps 4 to 6: excess bits per sample, factor 2^x, lower limit and knee.
  const T excess = static_cast<T>(charged - allowance) / static_cast<T>(sampleCount);
  T factor = budgetPowerOfTwo<T>(excess);
  factor = std::max(factor, T(0.75));
  // The 0.75 floor limits how far one block lowers the scale; above 6 the rise counts double, so 8
  // becomes 10.
  factor = factor + std::max(T(0), factor - T(6));
  return factor;
}

float budgetRms(float energySum, uint32_t energyCount) noexcept {
  // A count of 0 divides by 1 instead of 0.
  return std::sqrt(energySum / static_cast<float>(std::max(energyCount, 1u)));
}

template <typename T>
void applyQualityFactor(ChannelCodingState<T>& state, T factor, float rms, T stepFloor, T lowest) noexcept {
  const bool restsOnFloor = std::sqrt(state.residualPower) * state.qualityScale <= stepFloor;
  // A silent channel whose step already rests on the floor keeps its scale unless the factor would
  // raise it.
  if (factor <= T(1) && rms < kSilenceRms && restsOnFloor) return;
  state.qualityScale = std::max(state.qualityScale * factor, lowest);
}

float frameBudgetMinScale(uint32_t r, bool vbr) noexcept {
  const int32_t rate = static_cast<int32_t>(r);
  // Step 4.2: 4 / 2^v.
  const float v = (static_cast<float>(1000u * r) / 38400.0f) * 0.5f - 0.35f;
  float s = 4.0f / budgetPowerOfTwo<float>(v);
  // Step 4.3: the rise above 320, 576 and 688 kbit/s.
  const float a1 = std::max(0.0f, static_cast<float>(rate - 320) * 0.2f / 480.0f);
  const float a2 = std::max(0.0f, static_cast<float>(rate - 576) * 0.25f / 224.0f);
  const float a3 = std::max(0.0f, static_cast<float>(rate - 688) * 0.3f / 112.0f);
  s = s * (((1.0f + a1) + a2) + a3);
  // Step 4.4: the cubic correction below 320 kbit/s.
  if (r < 320) {
    const double t3 = static_cast<double>(static_cast<float>(r * r * r) * -3.25849e-06f);
    const double t2 = static_cast<double>(static_cast<float>(r * r)) * 0.00291719;
    const double t1 = static_cast<double>(static_cast<float>(r) * 0.872836f);
    float w = static_cast<float>(((((t3 + t2) - t1) + 90.35299682617188) - 1.016270637512207) / 100.0 + 1.0);
    if (vbr) w = w + static_cast<float>(std::max(rate - 77, 0)) * 0.065f / 211.0f;
    s = s * w;
  }
  return s;
}

uint32_t setUpFrameBudget(BitBudget& budget, Quantizer<float, 1>& left, Quantizer<float, 1>& right, int32_t rateKbps,
                          bool plus, bool vbr, int32_t noiseLevel, int32_t maxRateKbps, bool mono) noexcept {
  // Steps 1 to 3 (the rate comparisons are unsigned).
  budget.vbr = vbr;
  budget.plusMode = plus;
  budget.mono = mono;
  uint32_t lowest = plus ? 160u : 320u;
  if (mono) lowest /= 2;
  // The casts are unsigned, so a negative rate ends at 1000: -1 gives 1000 kbit/s, not the floor.
  const uint32_t rate = std::max(std::min(static_cast<uint32_t>(rateKbps), kMaxFrameRateKbps), lowest);
  const uint32_t ceiling = std::max(std::min(static_cast<uint32_t>(maxRateKbps), kMaxFrameRateKbps), lowest);
  budget.rateKbps = static_cast<int32_t>(rate);
  budget.maxRateKbps = static_cast<int32_t>(ceiling);
  budget.noiseLevel = noiseLevel;

  // Step 4, left then right.
  const uint32_t r = mono ? 2 * rate : rate;
  const float minScale = frameBudgetMinScale(r, vbr);
  const float minStep = vbr ? static_cast<float>(noiseLevel) * kMinStepUnit : kMinStepUnit;
  Quantizer<float, 1>* quantizers[2] = {&left, &right};
  for (int c = 0; c < 2; ++c) {
    ChannelCodingState<float>& state = budget.floatStates[c];
    state.levelTableIndex = static_cast<int32_t>(levelTableForRate(r));
    quantizers[c]->minScale = minScale;
    state.qualityScale = std::max(state.qualityScale, minScale);
    quantizers[c]->minStep = minStep;
  }
  // Step 5.
  return left.tables[budget.floatStates[0].levelTableIndex].levelCountLog2;
}

uint32_t setUpDoubleEncoderBudget(BitBudget& budget, Quantizer<double, 1>& left, Quantizer<double, 1>& right,
                                  int32_t rateKbps, int32_t streamVersion) noexcept {
  budget.streamVersion = streamVersion;
  budget.noiseLevel = 1;
  budget.maxRateKbps = 320;
  budget.rateKbps = std::clamp(rateKbps, 320, 576);
  budget.plusMode = false;
  budget.vbr = false;
  budget.mono = false;
  const auto table = static_cast<int32_t>(levelTableForRate(static_cast<uint32_t>(budget.rateKbps)));
  budget.doubleStates[0].levelTableIndex = table;
  budget.doubleStates[1].levelTableIndex = table;
  left.minStep = 0x1p-15;
  right.minStep = 0x1p-15;
  return left.tables[table].levelCountLog2;
}

// The header only declares these templates, so both precisions are instantiated here.
template double chargeBitBudget<double>(BitBudget&, uint64_t, int32_t, uint32_t) noexcept;
template float chargeBitBudget<float>(BitBudget&, uint64_t, int32_t, uint32_t) noexcept;
template void applyQualityFactor<double>(ChannelCodingState<double>&, double, float, double, double) noexcept;
template void applyQualityFactor<float>(ChannelCodingState<float>&, float, float, float, float) noexcept;
