#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "params/Param.h"
#include "params/ParamAction.h"

// The action a button runs: acts only while the button's guiEnabled is set and
// the pressing client may change it.
class ParamButton : public ParamAction {
 public:
  ParamButton(Param* button, std::function<void(int)> action) : ParamAction(std::move(action)), button(button) {}
  void invoke(int g) override;

 private:
  Param* const button;
};

// A push button that runs a bound action when a web client presses it.
class PButton : public Param, public ParamButton {
 public:
  // action receives the GuiIndex of the pressing client; an empty action makes
  // a button that does nothing.
  PButton(ApplicationRoot* owner, char* guiTextBuffers, int id, std::function<void(int)> action,
          const LabelRecord& labels);

  // The press of client g (gated by ParamButton::invoke).
  void press(GuiIndex g) { invoke(g); }
  // Label 0 cut before its first "|".
  std::string captionText();
  void trigger(bool on) override;

  bool isGuiFlagSet(GuiIndex g) const override;
  Param& setGuiFlag(bool on) override;
  Param& markGuiDirty(GuiIndex g) override;
  bool takeGuiDirty(GuiIndex g) override { return guiDirty.take(g); }

  std::atomic<bool> guiFlag{true};
  std::array<uint8_t, kGuiIndexCount> guiFlagFor;  // all 1; nothing clears them
  GuiFlags guiDirty{false};
};
