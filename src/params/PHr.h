#pragma once

#include "params/Param.h"

// A titled separator that opens a collapsible section of columns columns.
class PHr : public Param {
 public:
  PHr(ApplicationRoot* owner, char* guiTextBuffers, int id, const char* title, int columns);

  // The title followed by "|": a separator's value part is always empty.
  const char* labelText(GuiIndex g, int i) override;
  bool isDefault() const override { return true; }

  bool collapsible = true;
  int columns;
  int pixelWidth = 0;
};
