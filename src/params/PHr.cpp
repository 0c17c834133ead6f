/*
 * Makes a titled section separator whose label is its label format followed by "|". Because the
 * format is printed with %s, a percent sign in the title is not read as a conversion.
 */
#include "params/PHr.h"

#include <cstdio>

PHr::PHr(ApplicationRoot* owner, char* guiTextBuffers, int id, const char* title, int columns)
    : Param(owner, guiTextBuffers, id, ParamType::kHr, LabelRecord(title)), columns(columns) {}

const char* PHr::labelText(GuiIndex g, int i) {
  char* buffer = guiTextBuffer(g);
  if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
  std::snprintf(buffer, kGuiTextBufferSize, "%s|", labelFormats[i]);
  return buffer;
}
