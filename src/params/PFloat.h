#pragma once

#include <string>

#include "params/ParamSlider.h"
#include "params/ParamTextfield.h"
#include "params/ValueParam.h"

// A float setting with a range, a number of decimals and a display factor
// (texts show value × factor), shown as a slider with a text field.
// Every path that stores a value refuses NaN and infinities and clamps finite
// values to [minimum, maximum].
class PFloat : public ParamSlider, public ParamTextfield, public ValueParam<float> {
 public:
  PFloat(ApplicationRoot* owner, char* guiTextBuffers, int id, float minimum, float maximum, float scale,
         float defaultValue, int decimals, int curve, const IniKeyRecord& keys, const NameRecord& section,
         const NameRecord& name, const LabelRecord& labels, float factor);

  // --- Param / ValueParam. ---
  bool setValue(float v) override;
  const char* labelText(GuiIndex g, int i) override;
  std::string valueText(int valueIndex) const override;
  std::string displayText() const override;
  float parseText(int valueIndex, const char* text) override;
  float normalizedValue(int valueIndex) const override;
  float fromNormalized(int valueIndex, float x) const override;
  bool isChoiceLike() const override;
  bool equals(const float& a, const float& b) const override { return a == b; }
  void storeValue(float* place, const float& x) override { *place = x; }
  void onRegistered() override {}

  // --- ParamSlider. ---
  float position() const override;
  float userPosition() const override;
  float range() const override;
  void setPosition(float position) override;
  void steps(int& small, int& medium, int& large) const override;

  // --- ParamTextfield. ---
  const char* fieldText(GuiIndex g) override;
  void setFromFieldText(const char* text) override;

  // --- Slider mapping (after the ParamSlider operations in slot order). ---
  virtual float toPosition(float v) const;    // 0..1
  virtual float fromPosition(float p) const;  // not clamped

  float clamp(float v) const noexcept { return v < minimum ? minimum : (v > maximum ? maximum : v); }

  float minimum;
  float maximum;
  float scale;
  float factor;
  int decimals;

 protected:
  // The field text of a shown value, by the first conversion of the label format.
  const char* formatFieldValue(GuiIndex g, double shown);
  // Stores a typed value when it lies in the range; triggers the link on a change.
  void setTypedValue(float v);
};
