#include "params/PEnum.h"

#include <cstdio>
#include <cstring>

#include "params/SaturatingCast.h"

PEnum::PEnum(ApplicationRoot* owner, char* guiTextBuffers, int id, const ChoiceEntry* choices, bool keepsUnknown,
             int choiceCount, int scale, int defaultValue, const IniKeyRecord& keys, const NameRecord& section,
             const NameRecord& name, const LabelRecord& labels)
    : ValueParam<int>(owner, guiTextBuffers, id, ParamType::kEnum, labels, keys, section, name),
      keepsUnknown(keepsUnknown),
      choices(choices),
      choiceCount(choices != nullptr && choiceCount > 0 ? choiceCount : 0),
      scale(scale) {
  value = defaultValue;
  this->defaultValue = defaultValue;
  userValue = defaultValue;
  if (value > this->choiceCount) {
    value = this->choiceCount;
    markChanged(-1);
  }
  markChanged(-1);
  setValue(defaultValue);
  // The user copy holds the selection as an index, like value: a load that
  // stores the value the parameter already has then marks nothing.
  userValue = value;
  // Every web client sees the new parameter as changed; the program's own passes
  // do not.
  changed.take(kGeneralGuiIndex);
}

int PEnum::lastIndexOf(int x) const noexcept {
  int found = -1;
  for (int i = 0; i < choiceCount; ++i) {
    if (choices[i].value == x) found = i;
  }
  return found;
}

const ChoiceEntry* PEnum::selectedEntry() const noexcept {
  if (notDetected || choiceCount == 0 || value < 0 || value >= choiceCount) return nullptr;
  return &choices[value];
}

int PEnum::getValue() const {
  const ChoiceEntry* entry = selectedEntry();
  return entry != nullptr ? entry->value : kNotDetected;
}

bool PEnum::setValue(int x) {
  const bool was = notDetected;
  bool changedNow = false;
  if (notDetected && x == kNotDetected) {
    if (value == choiceCount) return false;
    value = choiceCount;
    markChanged(-1);
    return true;
  }
  const int index = choiceCount > 0 ? lastIndexOf(x) : -1;
  if (index >= 0) {
    if (index != value) {
      value = index;
      markChanged(-1);
      changedNow = true;
    }
    notDetected = false;
  } else if (keepsUnknown) {
    // The selection is the off-list entry behind the choices, the index that
    // setValue(kNotDetected) keeps: storing the same absent value again is no
    // change.
    if (value != choiceCount) {
      value = choiceCount;
      markChanged(-1);
      changedNow = true;
    }
    notDetected = true;
  } else if (choiceCount > 0) {
    const int fallback = lastIndexOf(defaultValue);
    if (fallback >= 0 && fallback != value) {
      value = fallback;
      markChanged(-1);
      changedNow = true;
    }
    if (fallback >= 0) notDetected = false;
  }
  if (notDetected != was) {
    markChanged(-1);
    changedNow = true;
  }
  return changedNow;
}

int PEnum::matchText(const char* text, bool& matched) const noexcept {
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  int found = -1;
  matched = false;
  for (int i = 0; i < choiceCount; ++i) {
    const std::string& shortText = choices[i].shortText;
    if (shortText.size() == n && std::memcmp(shortText.data(), text, n) == 0) {
      found = choices[i].value;
      matched = true;
    }
  }
  return found;
}

int PEnum::parseText(int, const char* text) {
  bool matched = false;
  const int found = matchText(text, matched);
  if (matched) return found;
  if (keepsUnknown) {
    // A kept text goes back into the settings file as it stands, where a
    // control character (a line break above all) would end its line and
    // start another. No card or adapter name holds one: the selection stays.
    for (const char* c = text; *c != '\0'; ++c) {
      if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return getValue();
    }
  }
  std::snprintf(unknownText, sizeof unknownText, "%.128s", text);
  std::snprintf(notDetectedText, sizeof notDetectedText, "%.113s (not detected)", text);
  return kNotDetected;
}

std::string PEnum::valueText(int) const {
  const ChoiceEntry* entry = selectedEntry();
  const char* text = entry != nullptr ? entry->shortText.c_str() : unknownText;
  return std::string(text, strnlen(text, 127));
}

std::string PEnum::displayText() const {
  const ChoiceEntry* entry = selectedEntry();
  return entry != nullptr ? entry->longText : std::string("---");
}

const char* PEnum::labelText(GuiIndex g, int i) {
  char* buffer = guiTextBuffer(g);
  if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
  const char* shown;
  if (notDetected) {
    shown = notDetectedText;
  } else if (choiceCount == 0) {
    shown = "ENUM NOT INITIALIZED";
  } else if (const ChoiceEntry* entry = selectedEntry()) {
    shown = entry->available ? entry->longText.c_str() : "";
  } else {
    shown = notDetectedText;
  }
  std::snprintf(buffer, kGuiTextBufferSize, labelFormats[i], shown);
  return buffer;
}

float PEnum::normalizedValue(int) const {
  return static_cast<float>(getValue()) / static_cast<float>(scale);
}

int PEnum::fromNormalized(int, float x) const {
  const double scaled = static_cast<double>(x) * scale;
  // NaN keeps the selection; values beyond int's range saturate and then fall
  // back as any value outside the list does.
  return saturatingCast<int>(x >= 0.0f ? scaled + 0.125 : scaled - 0.125).value_or(getValue());
}

bool PEnum::isSaveable() const { return saveable && (choiceCount > 0 || keepsUnknown); }

bool PEnum::isChoiceLike() const { return (typeCode >= 11 && typeCode <= 13) || typeCode == 49; }
