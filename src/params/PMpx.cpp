/*
 * Sets up the input spectrum display, whose negative default asks for a window counted as 8192
 * samples.
 */
#include "params/PMpx.h"

PMpx::PMpx(ApplicationRoot* owner, char* guiTextBuffers, OldSamples* history)
    : PWave(owner, guiTextBuffers, kId, history, nullptr, -8192.0f, true, false, 0, IniKeyRecord(""),
            NameRecord(""), NameRecord("")) {
  typeCode = ParamType::kMpx;
  heightPercent = 100;
}
