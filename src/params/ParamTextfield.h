#pragma once

#include "params/GuiFlags.h"

class Param;

// The text-field view of a parameter: the text a field shows for a client and
// the parsing of what a client types.
class ParamTextfield {
 public:
  virtual ~ParamTextfield() = default;

  // --- Virtual operations, in slot order. ---
  virtual int textWidth() const { return 0; }  // only the text parameter's answer is used
  // The field text for client g, in that client's GUI text buffer (valid until
  // the next text for g).
  virtual const char* fieldText(GuiIndex g) = 0;
  // Applies what a client typed; on a change the linked parameter is triggered.
  virtual void setFromFieldText(const char* text) = 0;
  virtual bool isMasked() const { return false; }
  // Whether a text may become the value (a text parameter's pattern).
  virtual bool acceptsText(const char* text) const;

  Param* param = nullptr;  // the Param part of the same object, set by the class
};
