/*
 * Specialises the float setting for linear gains shown in decibels. The constructor snaps the
 * limits to whole decibels and caches their base-2 logarithms. toPosition and fromPosition use
 * these logarithms for a slider that moves evenly in dB. Label and field texts print the level
 * relative to reference, and a typed dB value is turned back into a linear factor before PFloat's
 * range check.
 */
#include "params/PFloatDb.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "params/ParamTextFormat.h"

namespace {

// 20 log10(x) taken to the nearest whole dB (halves away from zero), back to linear.
float wholeDecibels(float x) {
  // Example: 0.5 is -6.02 dB, which rounds to -6 and returns 0.501.
  const double db = std::round(20.0 * std::log10(static_cast<double>(x)));
  return static_cast<float>(std::pow(10.0, db / 20.0));
}

}  // namespace

PFloatDb::PFloatDb(ApplicationRoot* owner, char* guiTextBuffers, int id, float linearMinimum, float linearMaximum,
                   float scale, float defaultValue, int decimals, int curve, float reference, float factor,
                   const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name,
                   const LabelRecord& labels)
    : PFloat(owner, guiTextBuffers, id, linearMinimum, linearMaximum, scale, defaultValue, decimals, curve, keys,
             section, name, labels, factor),
      reference(reference) {
  typeCode = ParamType::kFloatDb;
  // Only the limits are snapped; the default value is stored as given.
  minimum = wholeDecibels(linearMinimum);
  maximum = wholeDecibels(linearMaximum);
  log2Minimum = std::log2(minimum);
  log2Maximum = std::log2(maximum);
}

float PFloatDb::levelDb(float floorDb) const noexcept {
  const float r = value / reference;
  float level = floorDb;
  // A ratio of 0 or less has no logarithm and reads as floorDb: -100 in labels, -99 in the field.
  if (r > 0.0f) level = std::fmax(floorDb, 20.0f * std::log10(r));
  return level;
}

const char* PFloatDb::labelText(GuiIndex g, int i) {
  char* buffer = guiTextBuffer(g);
  if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
  std::snprintf(buffer, kGuiTextBufferSize, labelFormats[i], static_cast<double>(levelDb(-100.0f)),
                static_cast<double>(value * factor));
  ParamTextFormat::applySignRule(buffer);
  return buffer;
}

float PFloatDb::range() const {
  const float m = std::fmax(minimum, 1e-6f);
  // fmax keeps a zero minimum from dividing by zero. Example: minimum 0.001 (-60 dB), maximum 1
  // and decimals 1 give 20 × 3 × 10 = 600 steps.
  const float steps = 20.0f * std::log10(maximum / m) * std::pow(10.0f, static_cast<float>(decimals));
  return std::round(steps);
}

void PFloatDb::steps(int& small, int& medium, int& large) const {
  small = 10;
  // 600 steps is at most 5000, so medium is 10.
  medium = range() <= 5000.0f ? 10 : 50;
  large = 100;
}

const char* PFloatDb::fieldText(GuiIndex g) { return formatFieldValue(g, static_cast<double>(levelDb(-99.0f))); }

void PFloatDb::setFromFieldText(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  const double db = std::atof(text);
  // Example: "-6" with reference 1 gives 0.501, which is then checked against the snapped limits.
  setTypedValue(static_cast<float>(std::pow(10.0, db / 20.0)) * reference);
}

float PFloatDb::toPosition(float v) const {
  // log2(0) would be -infinity, so a zero gain is placed at the bottom of the slider.
  const float b = v == 0.0f ? log2Minimum : std::log2(v);
  float p = (b - log2Minimum) / (log2Maximum - log2Minimum);
  if (p < 0.0f) p = 0.0f;
  if (p > 1.0f) p = 1.0f;
  return p;
}

float PFloatDb::fromPosition(float p) const {
  // Example: between 0.001 and 1, position 0.5 gives 2^-4.98 ≈ 0.0316, which is -30 dB and halfway
  // in decibels.
  return std::exp2(log2Minimum + p * (log2Maximum - log2Minimum));
}
