#pragma once

#include <atomic>
#include <mutex>
#include <regex>
#include <string>

#include "params/ParamTextfield.h"
#include "params/ValueParam.h"

// A text setting of at most maxLength characters. The three value copies are
// guarded by a small lock: the autosave thread, the web workers and the page
// passes read and write the text at the same time, so texts go in and out as
// copies.
class PString : public ParamTextfield, public ValueParam<std::string> {
 public:
  // An empty pattern accepts every text; otherwise the whole text must match it
  // (ECMAScript). masked: a typed secret; label and field texts leave the text
  // out, so it is never echoed back to a client.
  PString(ApplicationRoot* owner, char* guiTextBuffers, int id, int maxLength, const char* defaultText,
          const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name, const LabelRecord& labels,
          const char* pattern = "", bool masked = false);

  // --- ValueParam. ---
  std::string getValue() const override;
  bool setValue(std::string text) override;
  bool setValue(const char* text) { return setValue(std::string(text != nullptr ? text : "")); }
  bool setFromText(int valueIndex, const char* text) override;
  bool isDefault() const override;
  std::string parseText(int /*valueIndex*/, const char* text) override { return text != nullptr ? text : ""; }
  std::string fromNormalized(int valueIndex, float x) const override;
  bool isChoiceLike() const override { return typeCode == ParamType::kString; }
  // Compares the first maxLength characters.
  bool equals(const std::string& a, const std::string& b) const override;
  // Copies at most maxLength characters.
  void storeValue(std::string* place, const std::string& text) override;

  // --- Param. ---
  const char* labelText(GuiIndex g, int i) override;
  std::string valueText(int valueIndex) const override;
  std::string displayText() const override;
  float normalizedValue(int /*valueIndex*/) const override { return -1.0f; }

  // --- ParamTextfield. ---
  int textWidth() const override { return maxLength; }
  const char* fieldText(GuiIndex g) override;
  void setFromFieldText(const char* text) override;
  bool isMasked() const override { return masked; }
  bool acceptsText(const char* text) const override;

  // Copies the stored text (at most capacity - 1 bytes) and a NUL into out
  // without allocating; returns the bytes copied.
  int copyText(char* out, int capacity) const noexcept;

  // Reads and clears the flag that a different text was stored.
  bool takeTextChanged() noexcept { return textChanged.exchange(false, std::memory_order_acq_rel); }

  const int maxLength;
  std::atomic<bool> textChanged{false};
  const std::string pattern;
  const bool masked;

 private:
  mutable std::mutex textMutex;
  std::regex compiledPattern;
};
