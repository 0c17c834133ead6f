#pragma once

#include "params/GuiFlags.h"

class Param;
struct ScriptBuffer;

// The texts every declaration of a parameter starts from: "id,enabled,
// active", the link's "id,true,true", and the label and value lists (four
// quoted entries each, without the brackets).
struct DeclarationPrefix {
  char idPrefix[64];
  char fixedPrefix[64];
  char labels[803];
  char values[803];
};

// Appends the declaration lines of p's type code for client g to the script.
void appendWidgetDeclaration(ScriptBuffer& script, Param& p, GuiIndex g, const DeclarationPrefix& prefix);
