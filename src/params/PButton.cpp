/*
 * A button press runs its action only when the button is enabled and its per-client flag allows
 * client g; trigger(true) presses as client 0 through the same gate.
 */
#include "params/PButton.h"

#include <cstring>
#include <utility>

void ParamButton::invoke(int g) {
  if (!button->guiEnabled.load(std::memory_order_acquire) || !button->isGuiFlagSet(g)) return;
  ParamAction::invoke(g);
}

PButton::PButton(ApplicationRoot* owner, char* guiTextBuffers, int id, std::function<void(int)> action,
                 const LabelRecord& labels)
    : Param(owner, guiTextBuffers, id, ParamType::kButton, labels), ParamButton(this, std::move(action)) {
  // Every client starts out allowed, but isGuiFlagSet still requires guiFlag.
  guiFlagFor.fill(1);
}

std::string PButton::captionText() {
  const char* label = labelText(0, 0);
  if (label == nullptr) return {};
  const char* bar = std::strchr(label, '|');
  // For example, the label "Start|Run now" gives "Start"; a label without "|" is returned whole.
  return bar != nullptr ? std::string(label, static_cast<std::size_t>(bar - label)) : std::string(label);
}

void PButton::trigger(bool on) {
  if (on) invoke(0);
}

bool PButton::isGuiFlagSet(GuiIndex g) const {
  if (!guiFlag.load(std::memory_order_acquire)) return false;
  // A negative index passes whenever guiFlag is set; indices of 31 and above never pass.
  if (g < 0) return true;
  return g < kGuiIndexCount && guiFlagFor[static_cast<std::size_t>(g)] != 0;
}

Param& PButton::setGuiFlag(bool on) {
  // Only a real change marks dirty. mark(30) sets flag 30 alone, since 30 is neither below 3 nor
  // below kGeneralGuiIndex.
  if (guiFlag.exchange(on, std::memory_order_acq_rel) != on) markGuiDirty(kGeneralGuiIndex);
  return *this;
}

Param& PButton::markGuiDirty(GuiIndex g) {
  guiDirty.mark(g);
  return *this;
}
