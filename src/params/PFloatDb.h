#pragma once

#include "params/PFloat.h"

// A gain stored as a linear factor, shown in decibels relative to reference,
// with a logarithmic slider. The limits are brought to whole decibels.
class PFloatDb : public PFloat {
 public:
  PFloatDb(ApplicationRoot* owner, char* guiTextBuffers, int id, float linearMinimum, float linearMaximum,
           float scale, float defaultValue, int decimals, int curve, float reference, float factor,
           const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name, const LabelRecord& labels);

  const char* labelText(GuiIndex g, int i) override;
  bool isChoiceLike() const override { return typeCode == ParamType::kFloatDb; }
  float range() const override;
  void steps(int& small, int& medium, int& large) const override;
  const char* fieldText(GuiIndex g) override;
  void setFromFieldText(const char* text) override;
  float toPosition(float v) const override;
  float fromPosition(float p) const override;

  // The level in dB of the value, floored at floorDb.
  float levelDb(float floorDb) const noexcept;

  float reference = 1.0f;
  float log2Minimum;
  float log2Maximum;
};
