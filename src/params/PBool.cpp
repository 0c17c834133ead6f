/*
 * An on/off parameter that shows YES or NO and reads its stored text as an integer.
 */
#include "params/PBool.h"

#include <cstdio>
#include <cstdlib>

PBool::PBool(ApplicationRoot* owner, char* guiTextBuffers, int id, bool defaultValue, int displayMode,
             const IniKeyRecord& keys, const NameRecord& section, const NameRecord& name, const LabelRecord& labels)
    : ValueParam<bool>(owner, guiTextBuffers, id, ParamType::kBool, labels, keys, section, name),
      displayMode(displayMode) {
  // Value, default and user value start equal and stay so until something changes one of them.
  value = defaultValue;
  this->defaultValue = defaultValue;
  userValue = defaultValue;
}

const char* PBool::labelText(GuiIndex g, int i) {
  char* buffer = guiTextBuffer(g);
  if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
  // Label i is a format that takes one string, YES or NO; a bad index or a missing buffer for
  // client g gives nullptr.
  std::snprintf(buffer, kGuiTextBufferSize, labelFormats[i], value ? "YES" : "NO");
  return buffer;
}

// Only the leading integer counts: "2" and "-1" give true, while "0x1" gives false.
bool PBool::parseText(int, const char* text) { return std::strtol(text, nullptr, 10) != 0; }
