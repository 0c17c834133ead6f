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

  // Entry i of the list as web clients see it: entry choiceCount is the
  // off-list entry {-9999, level 0, notDetectedText} while notDetected is set,
  // and every i is that entry when the list is empty.
  int choiceValue(int i) const noexcept { return isOffListEntry(i) ? kNotDetected : choices[i].value; }
  int choiceLevel(int i) const noexcept { return isOffListEntry(i) ? 0 : choices[i].headerLevel; }
  const char* choiceText(int i) const noexcept {
    return isOffListEntry(i) ? notDetectedText : choices[i].longText.c_str();
  }
  // The number of entries a client lists: the choices plus the off-list entry.
  int clientChoiceCount() const noexcept { return choiceCount + (notDetected ? 1 : 0); }

  bool keepsUnknown;
  const ChoiceEntry* choices;  // not owned
  int choiceCount;
  int scale;
  char unknownText[129] = {};       // the last text that matched no entry
  char notDetectedText[129] = {};   // "%.113s (not detected)" of it
  bool notDetected = false;

 private:
  bool isOffListEntry(int i) const noexcept { return choiceCount == 0 || (notDetected && i == choiceCount); }
  int lastIndexOf(int x) const noexcept;
};
