#include "params/ParameterModel.h"

#include "settings/CommonBase.h"
#include "settings/PageWalker.h"

void ParameterModel::layoutGuiPages(CommonBase* parameters, int& runningIndex, NameRecord& section, int& layoutCode,
                                    std::array<int, kGuiIndexCount>, std::array<int, kGuiIndexCount>) {
  PageWalker(*this, parameters, PageWalker::Mode::kLayout).walk(runningIndex, section, layoutCode);
}

void ParameterModel::refreshGuiLayout(CommonBase* parameters) {
  if (passObserver) passObserver(Pass::kLayout);
  for (int pass = 0; pass < 3; ++pass) {
    int runningIndex = 0;
    NameRecord section("FAKE DUMMY");
    int layoutCode = pageLayoutCode;
    layoutGuiPages(parameters, runningIndex, section, layoutCode, groupShownMasks, groupFlagMasks);
  }
}

void ParameterModel::runProcessPass(CommonBase* parameters) {
  if (passObserver) passObserver(Pass::kProcess);
  int runningIndex = 0;
  NameRecord section("FAKE DUMMY");
  int layoutCode = pageLayoutCode;
  processGuiPages(parameters, runningIndex, section, layoutCode, groupShownMasks, groupFlagMasks);
}

void ParameterModel::applyGuiSettings(CommonBase* parameters) {
  if (passObserver) passObserver(Pass::kApply);
  int runningIndex = 0;
  NameRecord section("FAKE DUMMY");
  int layoutCode = pageLayoutCode;
  readGuiPages(parameters, runningIndex, section, layoutCode, groupShownMasks, groupFlagMasks);
  if (parameters != nullptr) parameters->applyToEncoder();
}
