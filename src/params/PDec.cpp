/*
 * Shows and reads a PInt-based integer as plain decimal digits. The display and field texts print
 * the stored value with %lld and do not add the display offset. A typed text is cut down to its
 * first run of digits and passed to PInt's clamping setValue, which triggers the link only on a
 * change.
 */
#include "params/PDec.h"

#include <cstdio>

PDec::PDec(ApplicationRoot* owner, char* guiTextBuffers, int id, int digits, int64_t minimum, int64_t maximum,
           int defaultValue, const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name,
           const LabelRecord& labels)
    : PInt(owner, guiTextBuffers, id, minimum, maximum, 1, defaultValue, keys, section, name, labels) {
  this->digits = digits;
  typeCode = ParamType::kDec;
}

std::string PDec::displayText() const {
  char text[8];
  std::snprintf(text, sizeof text, "%lld", value);
  return text;
}

const char* PDec::fieldText(GuiIndex g) {
  char* buffer = guiTextBuffer(g);
  if (buffer == nullptr) return "";
  std::snprintf(buffer, kGuiTextBufferSize, "%lld", value);
  return buffer;
}

void PDec::setFromFieldText(const char* text) {
  if (text == nullptr) return;
  const char* p = text;
  while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
  if (*p == '\0') return;
  long long number = 0;
  while (*p >= '0' && *p <= '9') {
    // A run longer than nine digits saturates; the clamp brings it into range.
    if (number < 1000000000LL) number = number * 10 + (*p - '0');
    ++p;
  }
  if (setValue(number)) triggerLinked();
}
