#pragma once

#include <cstdint>
#include <string>

#include "params/ParamSlider.h"
#include "params/ParamTextfield.h"
#include "params/ValueParam.h"

// A 64-bit integer setting with a range and a display offset, shown as a slider
// with a text field. Every path that stores a value clamps it to
// [minimum, maximum].
class PInt : public ParamSlider, public ParamTextfield, public ValueParam<long long> {
 public:
  PInt(ApplicationRoot* owner, char* guiTextBuffers, int id, int64_t minimum, int64_t maximum, int64_t scale,
       int64_t defaultValue, const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name,
       const LabelRecord& labels);

  // The display offset is added to every text the parameter shows and taken
  // off what a client types; value and settings file never contain it.
  void setDisplayOffset(int64_t offset);

  // --- Param / ValueParam. ---
  bool setValue(long long x) override;
  const char* labelText(GuiIndex g, int i) override;
  std::string valueText(int valueIndex) const override;
  std::string displayText() const override;
  long long parseText(int valueIndex, const char* text) override;
  float normalizedValue(int valueIndex) const override;
  long long fromNormalized(int valueIndex, float x) const override;
  bool isChoiceLike() const override;
  bool equals(const long long& a, const long long& b) const override { return a == b; }
  void storeValue(long long* place, const long long& x) override { *place = x; }
  void onRegistered() override {}

  // --- ParamSlider. ---
  float position() const override;
  float userPosition() const override;
  float range() const override;
  void setPosition(float position) override;

  // --- ParamTextfield. ---
  int textWidth() const override { return digits; }
  const char* fieldText(GuiIndex g) override;
  void setFromFieldText(const char* text) override;

  long long clamp(long long x) const noexcept { return x < minimum ? minimum : (x > maximum ? maximum : x); }

  int64_t minimum;
  int64_t maximum;
  int64_t scale;
  int64_t displayOffset = 0;
  int digits = 20;
};
