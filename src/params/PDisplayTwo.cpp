/*
 * Turns a two-channel meter's stored pairs into display values and picks each channel's colour.
 * readMeterTable guards each pair as a whole. Unless dbSpan is 0, it maps main, extra and median
 * with 1 + 20·scale·ln(v), maps overlay by its distance below full scale and leaves gate linear.
 * channelColour counts a per-channel hold down by one step per call.
 */
#include "params/PDisplayTwo.h"

#include <algorithm>
#include <cmath>

#include "params/PDisplayOne.h"

PDisplayTwo::PDisplayTwo(ApplicationRoot* owner, char* guiTextBuffers, int id, float dbSpan, float scale, int colour)
    : Param(owner, guiTextBuffers, id, ParamType::kDisplayTwo, LabelRecord()),
      dbSpan(dbSpan),
      scale(scale),
      colour(colour) {}

void PDisplayTwo::readMeterTable(GuiIndex g, float& main0, float& main1, float& extra0, float& extra1,
                                 float& overlay0, float& overlay1, float& gate0, float& gate1, float& median0,
                                 float& median1) const noexcept {
  const auto i = static_cast<std::size_t>(g);
  enum { kMain, kExtra, kOverlay, kGate, kMedian };
  float* values[5][2] = {{&main0, &main1}, {&extra0, &extra1}, {&overlay0, &overlay1}, {&gate0, &gate1},
                         {&median0, &median1}};
  const Pair* tables[5] = {&main[i], &extra[i], &overlay[i], &gate[i], &median[i]};
  for (int k = 0; k < 5; ++k) {
    const Pair& p = *tables[k];
    // A pair is kept only when both channels pass, so one bad channel zeroes both; only channel 0
    // is raised to -3.9e11.
    if (meter::passes(p[0]) && meter::passes(p[1])) {
      *values[k][0] = std::max(p[0], -3.9e11f);
      *values[k][1] = p[1];
    } else {
      *values[k][0] = 0.0f;
      *values[k][1] = 0.0f;
    }
  }
  if (dbSpan == 0.0f) return;
  // scale multiplies the natural log directly, so scale = 1/(ln10 × 60) ≈ 0.00724 gives the
  // one-channel 60 dB scale.
  auto level = [this](float v) { return 1.0f + 20.0f * scale * meter::logLevel(v); };
  for (int channel = 0; channel < 2; ++channel) {
    for (int k : {kMain, kExtra}) {
      float& v = *values[k][channel];
      if (v >= 0.0f) v = std::max(level(v), 0.0f);
    }
    float& m = *values[kMedian][channel];
    if (m >= 0.0f) m = level(m);
    float& o = *values[kOverlay][channel];
    // With linearSecondOverlay set, channel 1's overlay stays linear.
    if (o >= 0.0f && !(channel == 1 && linearSecondOverlay)) {
      // Example: o = 0.9 leaves 0.1 below full scale and gives -20·scale·ln(0.1) = 46.05·scale; o
      // = 0 gives 0.
      o = 1.0f - (1.0f + 20.0f * scale * std::log(std::max(1.0f - o, meter::kSmallestLevel)));
    }
  }
}

int PDisplayTwo::channelColour(int channel) noexcept {
  // channel & 1 keeps the index at 0 or 1 for any int.
  float& countdown = holdCountdown[static_cast<std::size_t>(channel & 1)];
  const float x = countdown;
  // The countdown falls on every call, even below 0; with a step just under one, a countdown of 2
  // runs 2 → 1.00000012 → 0.00000024 → below 0, which gives three hold calls.
  countdown = x - 0.99999988f;
  if (x > 0.0f) return holdColour;
  return overrideOn ? overrideColour : colour;
}
