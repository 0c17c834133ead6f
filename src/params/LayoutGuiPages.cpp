#include "params/ParameterModel.h"

#include "settings/CommonBase.h"
#include "settings/PageWalker.h"

void ParameterModel::layoutGuiPages(CommonBase* parameters, int& runningIndex, NameRecord& section, int& layoutCode,
                                    std::array<int, kGuiIndexCount>, std::array<int, kGuiIndexCount>) {
  PageWalker(*this, parameters, PageWalker::Mode::kLayout).walk(runningIndex, section, layoutCode);
}

void ParameterModel::runPageWalk(PageWalk walk, CommonBase* parameters) {
  int runningIndex = 0;
  NameRecord section("FAKE DUMMY");
  int layoutCode = pageLayoutCode;
  (this->*walk)(parameters, runningIndex, section, layoutCode, groupShownMasks, groupFlagMasks);
}

void ParameterModel::refreshGuiLayout(CommonBase* parameters) {
  if (passObserver) passObserver(Pass::kLayout);
  for (int pass = 0; pass < 3; ++pass) runPageWalk(&ParameterModel::layoutGuiPages, parameters);
}

void ParameterModel::runProcessPass(CommonBase* parameters) {
  if (passObserver) passObserver(Pass::kProcess);
  runPageWalk(&ParameterModel::processGuiPages, parameters);
}

void ParameterModel::applyGuiSettings(CommonBase* parameters) {
  if (passObserver) passObserver(Pass::kApply);
  runPageWalk(&ParameterModel::readGuiPages, parameters);
  if (parameters != nullptr) parameters->applyToEncoder();
}
