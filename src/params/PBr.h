#pragma once

#include "params/Param.h"

// A column break: ends the current block and opens one of columns columns. It
// has no id (-1), so the id map never holds it.
class PBr : public Param {
 public:
  PBr(ApplicationRoot* owner, char* guiTextBuffers, int columns)
      : Param(owner, guiTextBuffers, -1, ParamType::kBr, LabelRecord("")), columns(columns) {}

  const char* labelText(GuiIndex g, int i) override {
    char* buffer = guiTextBuffer(g);
    if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
    buffer[0] = '\0';
    return buffer;
  }

  bool lineBreak = false;
  bool columnBreak = true;
  int columns;
};
