#pragma once

#include "params/GuiFlags.h"

class Param;

// Whether p's widget has anything new for view g: its layout, visibility,
// GUI-dirty or changed mark of g. Consumes all four marks in every call (no
// short cut), so the next call answers false until something changes again.
bool paramChangedForGui(Param& p, GuiIndex g);
