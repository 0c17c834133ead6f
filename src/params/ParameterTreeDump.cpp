/*
 * Walks the model's parameters in order and builds one tab-separated line per parameter, numbering
 * from 0. For the two display type codes the value text comes from the PWave's number, and for
 * every other type from valueText(0).
 */
#include "params/ParameterTreeDump.h"

#include <cstdio>

#include "params/PWave.h"
#include "params/ParameterModel.h"

std::string dumpParameterTree(const ParameterModel& model) {
  std::string out;
  int position = 0;
  for (const Param* p : model.parameters()) {
    std::string value;
    if (p->typeCode == ParamType::kWave || p->typeCode == ParamType::kMpx) {
      const auto* wave = dynamic_cast<const PWave*>(p);
      char text[64];
      // A display parameter whose object is not a PWave prints as 0.000000.
      std::snprintf(text, sizeof text, "%f", wave != nullptr ? static_cast<double>(wave->value) : 0.0);
      value = text;
    } else {
      value = p->valueText(0);
    }
    out += std::to_string(position) + '\t' + std::to_string(p->id) + '\t' + std::to_string(p->typeCode) + '\t' +
           p->sectionName() + '\t' + p->iniKey(0) + '\t' + p->shortKey() + '\t' + value + '\n';
    ++position;
  }
  return out;
}
