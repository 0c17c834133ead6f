#pragma once

#include <string>

#include "params/ChoiceEntry.h"
#include "params/ValueParam.h"

// A choice out of a list of ChoiceEntry records. The three value copies hold the
// index of the selected entry (defaultValue and, until a text sets it,
// userValue hold the default entry value itself). A list built at run time
// (sound cards, interfaces) keeps a stored choice that is missing and shows it
// as "not detected" instead of replacing it.
class PEnum : public ValueParam<int> {
 public:
  static constexpr int kNotDetected = -9999;

  PEnum(ApplicationRoot* owner, char* guiTextBuffers, int id, const ChoiceEntry* choices, bool keepsUnknown,
        int choiceCount, int scale, int defaultValue, const IniKeyRecord& keys, const NameRecord& section,
        const NameRecord& name, const LabelRecord& labels);

  // The value of the selected entry; -9999 while not detected, with an empty
  // list, or with an index outside the list.
  int getValue() const override;
  // Selects the last entry whose value is x (see the class comment).
  bool setValue(int x) override;
  int parseText(int valueIndex, const char* text) override;
  // The value of the last entry whose short text is `text` (trailing spaces
  // ignored); `matched` tells whether there is one.
  int matchText(const char* text, bool& matched) const noexcept;
  std::string valueText(int valueIndex) const override;
  std::string displayText() const override;
  const char* labelText(GuiIndex g, int i) override;
  float normalizedValue(int valueIndex) const override;
  int fromNormalized(int valueIndex, float x) const override;
  bool isSaveable() const override;
  bool isChoiceLike() const override;
  bool equals(const int& a, const int& b) const override { return a == b; }
  void storeValue(int* place, const int& x) override { *place = x; }
  virtual bool choiceQueryReserved() const { return false; }
  virtual void choiceActionReserved() {}

  // The selected entry, or null when none is (not detected, empty list, index
  // outside the list).
  const ChoiceEntry* selectedEntry() const noexcept;

  bool keepsUnknown;
  const ChoiceEntry* choices;  // not owned
  int choiceCount;
  int scale;
  char unknownText[129] = {};       // the last text that matched no entry
  char notDetectedText[129] = {};   // "%.113s (not detected)" of it
  bool notDetected = false;

 private:
  int lastIndexOf(int x) const noexcept;
};
