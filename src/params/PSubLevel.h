#pragma once

#include "params/Param.h"

// A page or group header: 0 for the top page "Main", 1 for the pages, 2 for the
// groups inside a page. A page is the run of entries after its header up to the
// next header of the same or a higher (numerically not above) level.
class PSubLevel : public Param {
 public:
  PSubLevel(ApplicationRoot* owner, char* guiTextBuffers, int id, int level, const LabelRecord& labels)
      : Param(owner, guiTextBuffers, id, ParamType::kSubLevel, labels), level(level) {}

  bool isDefault() const override { return true; }

  int level;
};
