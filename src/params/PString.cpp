/*
 * Keeps a text value in three copies, current, default and user, each read and written under
 * textMutex and cut to maxLength on every store. setValue checks the pattern outside the lock,
 * stores only a different text, then marks the change and raises textChanged for takeTextChanged.
 * Client text arrives through setFromFieldText, which first refuses control characters, and
 * through setFromText, which also moves the user copy. Label and field texts go to the per-client
 * text buffers and are left empty for a masked text.
 */
#include "params/PString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "params/names/IdNames.h"

PString::PString(ApplicationRoot* owner, char* guiTextBuffers, int id, int maxLength, const char* defaultText,
                 const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name,
                 const LabelRecord& labels, const char* pattern, bool masked)
    : ValueParam<std::string>(owner, guiTextBuffers, id, ParamType::kString, labels, keys, section, name),
      maxLength(maxLength > 0 ? maxLength : 0),
      pattern(pattern != nullptr ? pattern : ""),
      masked(masked) {
  param = this;
  // The pattern is compiled once here; with an empty pattern compiledPattern is never used.
  if (!this->pattern.empty()) compiledPattern = std::regex(this->pattern, std::regex::ECMAScript);
  const std::string text = defaultText != nullptr ? defaultText : "";
  // Going through storeValue cuts the default text to maxLength in all three copies.
  storeValue(&value, text);
  storeValue(&defaultValue, text);
  storeValue(&userValue, text);
  setPresetFlag(false);
}

bool PString::equals(const std::string& a, const std::string& b) const {
  // With maxLength 4, "abcdX" and "abcdY" compare equal, matching how both would be cut to "abcd"
  // when stored.
  const auto n = static_cast<std::size_t>(maxLength);
  return a.compare(0, n, b, 0, n) == 0;
}

void PString::storeValue(std::string* place, const std::string& text) {
  place->assign(text, 0, static_cast<std::size_t>(maxLength));
}

namespace {
// The settings file does not give every control character back as it was
// typed (a CR is lost): an operator's text holding one is refused at entry,
// so that the value shown is the value saved and loaded again. Texts read
// from the file keep what its escapes carry.
bool hasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}
}  // namespace

bool PString::acceptsText(const char* text) const {
  if (pattern.empty()) return true;
  return std::regex_match(text != nullptr ? text : "", compiledPattern);
}

std::string PString::getValue() const {
  std::lock_guard lock(textMutex);
  return value;
}

bool PString::setValue(std::string text) {
  {
    std::lock_guard lock(textMutex);
    // A quick check under the lock skips the pattern for an unchanged text; the pattern then runs
    // without the lock, so a slow match does not hold up readers.
    if (equals(value, text)) return false;
  }
  if (!acceptsText(text.c_str())) {
    std::fprintf(stderr, "%s: Rejected string \"%s\" because of mismatch with regular expression \"%s\"\n",
                 idName(id), text.c_str(), pattern.c_str());
    std::fflush(stderr);
    return false;
  }
  {
    std::lock_guard lock(textMutex);
    // Checked again after relocking, since another thread may have stored the same text in the
    // meantime.
    if (equals(value, text)) return false;
    storeValue(&value, text);
  }
  markChanged(-1);
  textChanged.store(true, std::memory_order_release);
  return true;
}

bool PString::setFromText(int valueIndex, const char* text) {
  const bool changedNow = setValue(parseText(valueIndex, text));
  bool userMoved = false;
  {
    std::lock_guard lock(textMutex);
    // The user copy follows the current value even when setValue refused the text or found it
    // unchanged, and a move of only the user copy still marks the parameter changed.
    if (!equals(userValue, value)) {
      storeValue(&userValue, value);
      userMoved = true;
    }
  }
  if (userMoved && !changedNow) markChanged(-1);
  return changedNow;
}

bool PString::isDefault() const {
  std::lock_guard lock(textMutex);
  // Default only when both the current and the user copy match the default.
  return equals(value, defaultValue) && equals(userValue, defaultValue);
}

std::string PString::fromNormalized(int, float) const { return {}; }

const char* PString::labelText(GuiIndex g, int i) {
  char* buffer = guiTextBuffer(g);
  if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
  // A typed secret is never echoed back to the clients.
  const std::string text = masked ? std::string() : getValue();
  std::snprintf(buffer, kGuiTextBufferSize, labelFormats[i], text.c_str());
  return buffer;
}

std::string PString::valueText(int) const { return getValue(); }

std::string PString::displayText() const { return getValue(); }

const char* PString::fieldText(GuiIndex g) {
  char* buffer = guiTextBuffer(g);
  if (buffer == nullptr) return "";
  const std::string text = masked ? std::string() : getValue();
  std::snprintf(buffer, kGuiTextBufferSize, "%s", text.c_str());
  return buffer;
}

void PString::setFromFieldText(const char* text) {
  // Control characters are refused before the pattern is tried; a null text reaches setValue(const
  // char*), which treats it as empty.
  if (text != nullptr && hasControlCharacter(text)) return;
  // Linked parameters are triggered only when the stored text changed.
  if (setValue(text)) triggerLinked();
}

int PString::copyText(char* out, int capacity) const noexcept {
  if (out == nullptr || capacity <= 0) return 0;
  std::lock_guard<std::mutex> lock(textMutex);
  // With capacity 8 and a 10-character value, 7 bytes and the NUL are copied and 7 is returned.
  const auto n = std::min(value.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}
