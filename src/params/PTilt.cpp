/*
 * Shows the tilt time constant as a PFloat limited to -5 .. 5 s, whose slider spreads small
 * magnitudes: position 0.5 stands for ±5 s and the two ends for ±0.005 s. toPosition and
 * fromPosition apply the curve, the position getters clamp it to 0 .. 1, and labels format the
 * value through tiltText.
 */
#include "params/PTilt.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

PTilt::PTilt(ApplicationRoot* owner, char* guiTextBuffers, int id, float defaultValue, const IniKeyRecord& keys,
             const NameRecord& section, const NameRecord& name, const LabelRecord& labels)
    : PFloat(owner, guiTextBuffers, id, -5.0f, 5.0f, 50.0f, defaultValue, 6, 1, keys, section, name, labels, 1.0f) {
  typeCode = ParamType::kTilt;
}

void PTilt::tiltText(float seconds, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  // Beyond 4.5 s either way the text is "DISABLED"; this covers the slider's middle, where
  // fromPosition gives 5.
  if (std::fabs(seconds) > 4.5f) {
    std::snprintf(out, capacity, "DISABLED");
    return;
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, "%+.0f", static_cast<double>(seconds) * 1e6);
  char grouped[32];
  std::size_t n = std::strlen(digits);
  std::memcpy(grouped, digits, n + 1);
  // Example: 0.05 s prints "+50000", which becomes "+50,000"; "+1234" becomes "+1,234".
  if (n >= 5) {
    std::memmove(grouped + n - 2, grouped + n - 3, 4);
    grouped[n - 3] = ',';
    ++n;
    if (n >= 9) {
      std::memmove(grouped + n - 6, grouped + n - 7, 8);
      grouped[n - 7] = ',';
      ++n;
    }
  }
  std::string text = grouped;
  text += " \xB5s";
  if (text.size() > 14) text.resize(14);
  const std::size_t n2 = text.size() < capacity ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n2);
  out[n2] = '\0';
}

const char* PTilt::labelText(GuiIndex g, int i) {
  char* buffer = guiTextBuffer(g);
  if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
  char text[16];
  tiltText(value, text, sizeof text);
  std::snprintf(buffer, kGuiTextBufferSize, labelFormats[i], text);
  return buffer;
}

float PTilt::toPosition(float v) const {
  // v = 5 gives a = 0 and position 0.5; smaller magnitudes move outward, negative values below 0.5
  // and positive ones above.
  const float a = (1.0f - std::pow(std::fabs(v) / 5.0f, 1.0f / 13.0f)) * 2.425f;
  return v < 0.0f ? (1.0f - a) * 0.5f : (1.0f + a) * 0.5f;
}

float PTilt::fromPosition(float p) const {
  const float x = 2.0f * p;
  const float a = 1.0f - std::fabs(x - 1.0f) / 2.425f;
  // p = 0 gives x = 0, a ≈ 0.588 and c ≈ 0.00498, raised to 0.005, so the left end is -0.005 s;
  // the floor also replaces a NaN.
  float c = 5.0f * std::pow(a, 13.0f);
  if (!(c >= 0.005f)) c = 0.005f;
  return x < 1.0f ? -c : c;
}

// The slider never shows a position outside 0..1, even for a typed constant
// below 0.005 s.
float PTilt::position() const { return std::fmin(1.0f, std::fmax(0.0f, toPosition(value))); }

float PTilt::userPosition() const { return std::fmin(1.0f, std::fmax(0.0f, toPosition(userValue))); }

void PTilt::setPosition(float p) {
  // A non-finite position is ignored.
  if (!std::isfinite(p)) return;
  if (setValue(fromPosition(p))) triggerLinked();
}

const char* PTilt::fieldText(GuiIndex g) {
  char* buffer = guiTextBuffer(g);
  if (buffer == nullptr) return "";
  // The text field always shows an empty text.
  buffer[0] = '\0';
  return buffer;
}
