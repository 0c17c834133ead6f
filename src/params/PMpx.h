#pragma once

#include "params/PWave.h"
#include "params/names/ParamIds.h"

// The spectrum display of the input (id 10251), a window of 8192 samples.
class PMpx : public PWave {
 public:
  static constexpr int kId = ids::OUTPUT_FM_MPX;

  PMpx(ApplicationRoot* owner, char* guiTextBuffers, OldSamples* history);

  int takeDataPosition(GuiIndex /*g*/) override { return 0; }
  bool isActive() const override { return triggerEnabled; }

  int topFrequency = 62000;  // Hz
};
