/*
 * Takes and clears all four marks of view g into locals before combining them, because an || chain
 * would leave the later marks set.
 */
#include "web/ParamChangedForGui.h"

#include "params/Param.h"

bool paramChangedForGui(Param& p, GuiIndex g) {
  const bool layout = p.layoutChanged.take(g);
  const bool visibility = p.visibilityChanged.take(g);
  const bool dirty = p.takeGuiDirty(g);
  const bool changed = p.takeChanged(g);
  return layout || visibility || dirty || changed;
}
