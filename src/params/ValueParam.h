#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "params/Param.h"

// A Param that holds a value: three copies (current, default, user), the flags
// that decide whether web clients may change it and whether the settings file
// keeps it, its section and long name, and the per-client GUI-dirty flags.
// T is int (PEnum: the selected index), bool, float, long long or std::string
// (PString, which guards its copies with a lock of its own).
template <typename T>
class ValueParam : public Param {
 public:
  ValueParam(ApplicationRoot* owner, char* guiTextBuffers, int id, int typeCode, const LabelRecord& labels,
             const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name)
      : Param(owner, guiTextBuffers, id, typeCode, labels), sectionRec(section), nameRec(name), iniKeys(keys) {
    copyName(sectionNameText, section);
    copyName(longName, name);
    guiFlagFor.fill(1);
  }

  // --- Operations of the family implemented once per value type. ---
  virtual T getValue() const { return value; }
  virtual bool setValue(T x) {
    if (equals(value, x)) return false;
    storeValue(&value, x);
    markChanged(-1);
    return true;
  }
  virtual bool isChoiceLike() const = 0;
  virtual bool equals(const T& a, const T& b) const = 0;
  virtual void storeValue(T* place, const T& x) = 0;
  virtual T parseText(int valueIndex, const char* text) = 0;
  virtual T fromNormalized(int valueIndex, float x) const = 0;

  // The entry point of the settings loader and the choice parameters of the
  // web: parse, set, and let userValue follow the value.
  bool setFromText(int valueIndex, const char* text) override {
    const T x = parseText(valueIndex, text != nullptr ? text : "");
    const bool changedNow = setValue(x);
    if (!equals(userValue, value)) {
      storeValue(&userValue, value);
      if (!changedNow) markChanged(-1);
    }
    return changedNow;
  }
  bool setNormalized(int valueIndex, float x) override { return setValue(fromNormalized(valueIndex, x)); }
  bool isDefault() const override { return equals(getValue(), defaultValue) && equals(userValue, defaultValue); }

  Param& setLoadAlways(bool on) override {
    loadAlways = on;
    return *this;
  }
  Param& setLoadFromTotalIni(bool on) override {
    loadFromTotalIni = on;
    return *this;
  }
  Param& setSaveable(bool on) override {
    saveable = on;
    return *this;
  }
  Param& setPresetFlag(bool on) override {
    presetFlag = on;
    return *this;
  }
  bool acceptsLoad(bool wholeList) const override { return loadAlways || (wholeList && loadFromTotalIni); }
  bool isSaveable() const override { return saveable; }
  bool isPresetParam() const override { return presetFlag && isSaveable(); }

  bool isGuiFlagSet(GuiIndex g) const override {
    if (!guiFlag.load(std::memory_order_acquire)) return false;
    if (g < 0) return true;
    return g < kGuiIndexCount && guiFlagFor[static_cast<std::size_t>(g)] != 0;
  }
  Param& setGuiFlag(bool on) override {
    if (guiFlag.exchange(on, std::memory_order_acq_rel) != on) markGuiDirty(kGeneralGuiIndex);
    return *this;
  }
  Param& markGuiDirty(GuiIndex g) override {
    guiDirty.mark(g);
    return *this;
  }
  bool takeGuiDirty(GuiIndex g) override { return guiDirty.take(g); }

  const char* sectionName() const override { return sectionNameText; }
  const NameRecord* sectionRecord() const override { return &sectionRec; }
  const NameRecord* nameRecord(int) const override { return &nameRec; }
  int valueCount() const override { return 1; }
  const char* iniKey(int) const override { return longName; }
  const char* altKey() const override { return iniKeys.altKey; }
  const char* shortKey() const override { return iniKeys.key; }
  bool hasValue() const override { return true; }

  // --- Fields. ---
  T value{};
  T defaultValue{};
  T userValue{};
  std::atomic<bool> guiFlag{true};
  std::array<uint8_t, kGuiIndexCount> guiFlagFor;  // all 1; nothing clears them
  GuiFlags guiDirty{false};
  // Set again by the page walk of every new web session while the automatic
  // save reads it on its own thread.
  std::atomic<bool> saveable{true};
  bool loadAlways = true;
  bool loadFromTotalIni = false;
  NameRecord sectionRec;
  NameRecord nameRec;
  char sectionNameText[NameRecord::kMaxLength + 1] = {};
  char longName[NameRecord::kMaxLength + 1] = {};
  IniKeyRecord iniKeys;
  bool presetFlag = true;

 private:
  static void copyName(char* to, const NameRecord& record) {
    const char* from = record.effective();
    std::size_t n = 0;
    while (n < NameRecord::kMaxLength && from[n] != '\0') {
      to[n] = from[n];
      ++n;
    }
    to[n] = '\0';
  }
};
