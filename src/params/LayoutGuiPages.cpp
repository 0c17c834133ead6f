/*
 * Recomputes which Plus and VBR parameters the web interface may change, as a chain that starts
 * from the stream version, and runs that computation three times per refresh.
 */
#include "params/ParameterModel.h"

#include "params/PBool.h"
#include "params/PEnum.h"

namespace {
constexpr int kStreamVersionId = 6637;
constexpr int kPlusId = 8088;
constexpr int kVbrId = 8094;
constexpr int kVbrNoiseId = 8095;
constexpr int kVbrMaximumId = 8096;

// A parameter of another type, or a null one, counts as off.
bool boolValue(Param* p) {
  auto* b = dynamic_cast<PBool*>(p);
  return b != nullptr && b->getValue();
}
}  // namespace

void ParameterModel::layoutGuiPages(CommonBase*, int& runningIndex, NameRecord&, int&,
                                    std::array<int, kGuiIndexCount>, std::array<int, kGuiIndexCount>) {
  // Plus needs stream version "4"; VBR needs Plus; its two choices need VBR.
  auto* version = dynamic_cast<PEnum*>(getParam(kStreamVersionId));
  Param* plus = getParam(kPlusId);
  Param* vbr = getParam(kVbrId);
  if (plus != nullptr) plus->setGuiEnabled(version != nullptr && version->getValue() >= 3);
  // Reads guiEnabled back, so Plus left on while disabled counts as off. With version value 2
  // (stored as "3"), Plus, VBR and both VBR choices all end up disabled.
  const bool plusOn = plus != nullptr && boolValue(plus) && plus->guiEnabled.load();
  if (vbr != nullptr) vbr->setGuiEnabled(plusOn);
  const bool vbrOn = vbr != nullptr && boolValue(vbr) && vbr->guiEnabled.load();
  for (int id : {kVbrNoiseId, kVbrMaximumId}) {
    if (Param* p = getParam(id)) p->setGuiEnabled(vbrOn);
  }
  runningIndex = parameterCount();
}

void ParameterModel::refreshGuiLayout(CommonBase* parameters) {
  // Each pass gets a fresh running index, section and copy of pageLayoutCode; the masks are passed
  // by value, so no pass can change the members.
  for (int pass = 0; pass < 3; ++pass) {
    int runningIndex = 0;
    NameRecord section("FAKE DUMMY");
    int layoutCode = pageLayoutCode;
    layoutGuiPages(parameters, runningIndex, section, layoutCode, groupShownMasks, groupFlagMasks);
  }
}
