#pragma once

#include <string>

class ParameterModel;

// One LF-terminated line per entry of the model, fields separated by TAB:
// position, id, type code, section name, INI key (long name), short key and
// value text (valueText(0); for the displays, type codes 21 and 23, the value
// printed with "%f").
std::string dumpParameterTree(const ParameterModel& model);
