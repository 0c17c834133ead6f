/*
 * Holds the shared meter guards and turns one channel's stored readings into scale positions.
 * readMeterValues copies the five values of a view and replaces NaN and anything outside ±4e11
 * with 0. Unless dbSpan is 0, it then maps each non-negative level to 1 + dB / |dbSpan|.
 */
#include "params/PDisplayOne.h"

#include <algorithm>
#include <cmath>

namespace meter {

bool passes(float v) noexcept { return v > -4e11f && v < 4e11f; }

float logLevel(float v) noexcept { return std::log(std::max(v, kSmallestLevel)); }

}  // namespace meter

PDisplayOne::PDisplayOne(ApplicationRoot* owner, char* guiTextBuffers, int id, float dbSpan, int colour)
    : Param(owner, guiTextBuffers, id, ParamType::kDisplayOne, LabelRecord()), dbSpan(dbSpan), colour(colour) {}

void PDisplayOne::readMeterValues(GuiIndex g, float& outMain, float& outExtra, float& outOverlay, float& outGate,
                                  float& outMedian) const noexcept {
  const auto i = static_cast<std::size_t>(g);
  float* values[5] = {&outMain, &outExtra, &outOverlay, &outGate, &outMedian};
  *values[0] = main[i];
  *values[1] = extra[i];
  *values[2] = overlay[i];
  *values[3] = gate[i];
  *values[4] = median[i];
  // NaN fails both comparisons in passes, so it becomes 0; values between -4e11 and -3.9e11 are
  // raised to -3.9e11.
  for (float* v : values) *v = meter::passes(*v) ? std::max(*v, -3.9e11f) : 0.0f;
  if (dbSpan == 0.0f) return;
  const float range = std::fabs(dbSpan);
  for (int k = 0; k < 5; ++k) {
    float& v = *values[k];
    if (v < 0.0f) continue;
    // Example: v = 0.1 is -20 dB, and with dbSpan 60 it becomes 1 - 20/60 = 0.667; full scale 1.0
    // stays 1.
    v = 1.0f + 20.0f * meter::logLevel(v) / meter::kLn10 / range;
    // Overlay, gate and median may go below 0: 1e-4 (-80 dB) on a 60 dB span gives -0.333.
    if (k < 2) v = std::max(v, 0.0f);  // main and extra stop at the bottom of the scale
  }
}
