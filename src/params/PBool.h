#pragma once

#include <string>

#include "params/ValueParam.h"

// An on/off setting or status value.
class PBool : public ValueParam<bool> {
 public:
  PBool(ApplicationRoot* owner, char* guiTextBuffers, int id, bool defaultValue, int displayMode,
        const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name, const LabelRecord& labels);

  const char* labelText(GuiIndex g, int i) override;
  std::string displayText() const override { return value ? "YES" : "NO"; }
  std::string valueText(int /*valueIndex*/) const override { return value ? "1" : "0"; }
  // True when the text's leading integer is not 0 ("YES" reads as false).
  bool parseText(int valueIndex, const char* text) override;
  float normalizedValue(int /*valueIndex*/) const override { return value ? 1.0f : 0.0f; }
  bool fromNormalized(int /*valueIndex*/, float x) const override { return x >= 0.5f; }
  bool isChoiceLike() const override { return typeCode == ParamType::kBool; }
  bool equals(const bool& a, const bool& b) const override { return a == b; }
  void storeValue(bool* place, const bool& x) override { *place = x; }

  // On when the layout condition is set and the value is true.
  bool isEffectivelyOn() const noexcept { return guiEnabled.load(std::memory_order_acquire) && value; }

  int displayMode;        // 1: switch (web interface, destinations), 0: check box
  bool inverted = false;  // never changed
};
