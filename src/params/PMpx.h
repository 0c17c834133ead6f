#pragma once

#include "params/PWave.h"

// The spectrum display of the input (id 10251), a window of 8192 samples.
class PMpx : public PWave {
 public:
  static constexpr int kId = 10251;

  PMpx(ApplicationRoot* owner, char* guiTextBuffers, OldSamples* history);

  int takeDataPosition(GuiIndex /*g*/) override { return 0; }
  bool isActive() const override { return triggerEnabled; }

  int topFrequency = 62000;  // Hz
};
