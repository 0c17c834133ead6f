#pragma once

#include "params/PInt.h"

// An integer entered as decimal digits: the web port and the destination ports.
class PDec : public PInt {
 public:
  PDec(ApplicationRoot* owner, char* guiTextBuffers, int id, int digits, int64_t minimum, int64_t maximum,
       int defaultValue, const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name,
       const LabelRecord& labels);

  std::string displayText() const override;
  bool isChoiceLike() const override { return typeCode == ParamType::kDec; }
  const char* fieldText(GuiIndex g) override;
  // Skips everything before the first digit and reads the run of digits that
  // follows; the number is then clamped like every stored value.
  void setFromFieldText(const char* text) override;
};
