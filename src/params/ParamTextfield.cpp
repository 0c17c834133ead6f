/*
 * Default pattern check for the text-field view: any text passes, including an empty one.
 */
#include "params/ParamTextfield.h"

// Subclasses with a pattern override this; the text argument is ignored here.
bool ParamTextfield::acceptsText(const char*) const { return true; }
