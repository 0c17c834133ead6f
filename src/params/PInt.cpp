/*
 * Implements a 64-bit integer setting clamped to [minimum, maximum], with a display offset that
 * labels, field and display texts add and typed text subtracts. Text, normalised and slider inputs
 * are each turned into a clamped integer. NaN and out-of-range input are handled before conversion
 * to long long. Slider and field edits trigger the link only when setValue reports a change.
 */
#include "params/PInt.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "params/ParamTextFormat.h"
#include "params/SaturatingCast.h"

PInt::PInt(ApplicationRoot* owner, char* guiTextBuffers, int id, int64_t minimum, int64_t maximum, int64_t scale,
           int64_t defaultValue, const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name,
           const LabelRecord& labels)
    : ValueParam<long long>(owner, guiTextBuffers, id, ParamType::kInt, labels, keys, section, name),
      minimum(minimum),
      maximum(maximum),
      scale(scale) {
  param = this;
  // The default is clamped first, so all three copies start inside the range.
  const long long start = clamp(defaultValue);
  storeValue(&value, start);
  storeValue(&this->defaultValue, start);
  storeValue(&userValue, start);
}

void PInt::setDisplayOffset(int64_t offset) {
  // The change mark goes out only when the offset really changes.
  if (offset == displayOffset) return;
  displayOffset = offset;
  markChanged(-1);
}

bool PInt::setValue(long long x) { return ValueParam<long long>::setValue(clamp(x)); }

const char* PInt::labelText(GuiIndex g, int i) {
  char* buffer = guiTextBuffer(g);
  if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
  // The integer label formats use "%d"; every value of the tree fits in 32 bits.
  std::snprintf(buffer, kGuiTextBufferSize, labelFormats[i], static_cast<int>(value + displayOffset));
  return buffer;
}

std::string PInt::valueText(int) const {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", value);
  return text;
}

std::string PInt::displayText() const {
  char text[8];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value + displayOffset));
  return text;
}

long long PInt::parseText(int, const char* text) {
  const double parsed = std::atof(text);
  // atof can return NaN for text such as "nan", and converting NaN to long long is undefined,
  // hence this early return.
  if (std::isnan(parsed)) return clamp(0);
  // Comparing as double before converting sends huge inputs such as 1e30 to a limit instead of
  // through an out-of-range conversion.
  if (parsed <= static_cast<double>(minimum)) return minimum;
  if (parsed >= static_cast<double>(maximum)) return maximum;
  return clamp(static_cast<long long>(parsed));
}

float PInt::normalizedValue(int) const { return static_cast<float>(value) / static_cast<float>(scale); }

long long PInt::fromNormalized(int, float x) const {
  // The 0.125 bias absorbs float error: x = 0.19999, scale 10 gives 2.1249 and truncates to 2.
  const double scaled = static_cast<double>(x) * static_cast<double>(scale) + 0.125;
  if (std::isnan(scaled)) return clamp(0);
  if (scaled <= static_cast<double>(minimum)) return minimum;
  if (scaled >= static_cast<double>(maximum)) return maximum;
  return clamp(static_cast<long long>(scaled));
}

bool PInt::isChoiceLike() const { return (typeCode >= 8 && typeCode <= 10) || typeCode == 54; }

float PInt::range() const { return static_cast<float>(maximum - minimum); }

// A position runs linearly from 0 at minimum to 1 at maximum.
float PInt::position() const { return static_cast<float>(value - minimum) / range(); }

float PInt::userPosition() const { return static_cast<float>(userValue - minimum) / range(); }

void PInt::setPosition(float p) {
  if (!std::isfinite(p)) return;
  // Example: p 0.5, range 100 and minimum -50 give 50.5, truncated to 50, which stores 0. On
  // overflow saturatingCast gives no value and nothing is stored.
  const auto steps = saturatingCast<int32_t>(static_cast<double>(p) * range() + 0.5);
  if (steps && setValue(minimum + *steps)) triggerLinked();
}

const char* PInt::fieldText(GuiIndex g) {
  char* buffer = guiTextBuffer(g);
  if (buffer == nullptr) return "";
  char spec[40];
  if (!ParamTextFormat::integerConversion(labelFormats[0], spec, sizeof spec)) {
    buffer[0] = '\0';
    return buffer;
  }
  std::snprintf(buffer, kGuiTextBufferSize, spec, static_cast<long long>(value + displayOffset));
  return buffer;
}

void PInt::setFromFieldText(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  // Leading integer as atol reads it, held to the 32-bit range.
  long long number = std::strtoll(text, nullptr, 10);
  if (number > INT32_MAX) number = INT32_MAX;
  if (number < INT32_MIN) number = INT32_MIN;
  // Example: with offset 1, a shown "5" stores 4; a result outside the range is ignored.
  const long long typed = number - displayOffset;
  if (typed < minimum || typed > maximum) return;
  if (setValue(typed)) triggerLinked();
}
