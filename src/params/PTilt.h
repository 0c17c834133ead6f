#pragma once

#include "params/PFloat.h"

// The time constant of the input tilt correction in seconds, shown in
// microseconds, with a bipolar slider whose middle shows "DISABLED".
class PTilt : public PFloat {
 public:
  PTilt(ApplicationRoot* owner, char* guiTextBuffers, int id, float defaultValue, const IniKeyRecord& keys,
        const NameRecord& section, const NameRecord& name, const LabelRecord& labels);

  const char* labelText(GuiIndex g, int i) override;
  bool isChoiceLike() const override { return typeCode == ParamType::kTilt; }
  float range() const override { return 10000.0f; }
  float position() const override;
  float userPosition() const override;
  void setPosition(float position) override;
  const char* fieldText(GuiIndex g) override;
  // Inverse of the slider curve for magnitudes 0.005 to 5; not clamped.
  float toPosition(float v) const override;
  float fromPosition(float p) const override;

  // "DISABLED" above 4.5 s, else signed whole microseconds with thousands
  // separators and " µs" (µ as the Latin-1 byte 0xB5), at most 14 characters.
  static void tiltText(float seconds, char* out, std::size_t capacity);
};
