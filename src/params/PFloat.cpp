/*
 * Implements a float setting that stores a clamped value and presents it three ways:
 * printf-formatted label and field texts of value × factor, a linear slider position between
 * minimum and maximum, and a normalised value divided by scale. Stored changes pass through
 * setValue, which drops NaN and infinities before clamping. Slider and field edits call
 * triggerLinked only when setValue reports a change. Subclasses reshape the slider by overriding
 * toPosition and fromPosition.
 */
#include "params/PFloat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "params/ParamTextFormat.h"

PFloat::PFloat(ApplicationRoot* owner, char* guiTextBuffers, int id, float minimum, float maximum, float scale,
               float defaultValue, int decimals, int /*curve*/, const IniKeyRecord& keys, const NameRecord& section,
               const NameRecord& name, const LabelRecord& labels, float factor)
    : ValueParam<float>(owner, guiTextBuffers, id, ParamType::kFloat, labels, keys, section, name),
      minimum(minimum),
      maximum(maximum),
      scale(scale),
      factor(factor),
      decimals(decimals) {
  param = this;
  value = defaultValue;
  this->defaultValue = defaultValue;
  userValue = defaultValue;
}

bool PFloat::setValue(float v) {
  // clamp would let NaN through, since both of its comparisons are false, and would pin infinities
  // to a limit; this check refuses both instead.
  if (!std::isfinite(v)) return false;
  return ValueParam<float>::setValue(clamp(v));
}

const char* PFloat::labelText(GuiIndex g, int i) {
  char* buffer = guiTextBuffer(g);
  if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
  std::snprintf(buffer, kGuiTextBufferSize, labelFormats[i], static_cast<double>(value * factor));
  ParamTextFormat::applySignRule(buffer);
  return buffer;
}

std::string PFloat::valueText(int) const { return ParamTextFormat::trimmedFloatText(value); }

std::string PFloat::displayText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value * factor));
  return text;
}

float PFloat::parseText(int, const char* text) { return static_cast<float>(std::atof(text)); }

// A range with a negative minimum is centred so that value 0 maps to 0.5: with scale 20, value -5
// gives -0.25 + 0.5 = 0.25. fromNormalized undoes the same offset.
float PFloat::normalizedValue(int) const { return value / scale + (minimum < 0.0f ? 0.5f : 0.0f); }

float PFloat::fromNormalized(int, float x) const { return (x - (minimum < 0.0f ? 0.5f : 0.0f)) * scale; }

bool PFloat::isChoiceLike() const { return typeCode >= 3 && typeCode <= 7; }

float PFloat::range() const {
  // Adding 0.5 before truncating rounds to the nearest step. Example: minimum 0, maximum 10,
  // decimals 1 and factor 1 give 10 × 10 + 0.5 = 100.5, which is 100 steps.
  const float steps = (maximum - minimum) * std::pow(10.0f, static_cast<float>(decimals)) * factor + 0.5f;
  return static_cast<float>(static_cast<long long>(steps));
}

void PFloat::steps(int& small, int& medium, int& large) const {
  const auto n = static_cast<long long>(range());
  // With 100 steps the third branch applies: small 5, medium 1, large 10.
  if (n < 64) {
    small = 1, medium = 1, large = 1;
  } else if (n < 100) {
    small = 2, medium = 1, large = 5;
  } else if (n < 1000) {
    small = 5, medium = n < 500 ? 1 : 5, large = 10;
  } else if (n < 15000) {
    small = 10, medium = n < 5000 ? 10 : 50, large = 100;
  } else {
    small = 50, medium = n <= 50000 ? 100 : 500, large = 500;
  }
}

float PFloat::toPosition(float v) const {
  float p = (v - minimum) / (maximum - minimum);
  if (p < 0.0f) p = 0.0f;
  if (p > 1.0f) p = 1.0f;
  return p;
}

float PFloat::fromPosition(float p) const { return minimum + p * (maximum - minimum); }

float PFloat::position() const { return toPosition(value); }

float PFloat::userPosition() const { return toPosition(userValue); }

void PFloat::setPosition(float p) {
  if (setValue(fromPosition(p))) triggerLinked();
}

const char* PFloat::fieldText(GuiIndex g) { return formatFieldValue(g, static_cast<double>(value * factor)); }

const char* PFloat::formatFieldValue(GuiIndex g, double shown) {
  char* buffer = guiTextBuffer(g);
  if (buffer == nullptr) return "";
  char spec[40];
  // The field format comes from the first conversion of labelFormats[0]; when none is found, the
  // field shows an empty text.
  if (!ParamTextFormat::firstConversion(labelFormats[0], "f", spec, sizeof spec)) {
    buffer[0] = '\0';
    return buffer;
  }
  std::snprintf(buffer, kGuiTextBufferSize, spec, shown);
  return buffer;
}

void PFloat::setTypedValue(float v) {
  // Unlike setValue, a typed value outside the range is ignored rather than clamped, so the
  // setting keeps its value.
  if (!std::isfinite(v) || v < minimum || v > maximum) return;
  if (setValue(v)) triggerLinked();
}

void PFloat::setFromFieldText(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  // The text is in shown units and is divided back by factor: with factor 100, "25" stores 0.25.
  // Text atof cannot read gives 0.
  setTypedValue(static_cast<float>(std::atof(text)) / factor);
}
