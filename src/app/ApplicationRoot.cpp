#include "app/ApplicationRoot.h"

#include "params/ParameterModel.h"
#include "settings/CommonBase.h"
#include "settings/TessarynInstanceConfig.h"

LastErrorRecord lastError;

void flagFatalError() noexcept {
  lastError.code.store(3, std::memory_order_relaxed);
  lastError.fatal.store(true, std::memory_order_relaxed);
}

void resetLastError() noexcept {
  lastError.code.store(0, std::memory_order_relaxed);
  lastError.fatal.store(false, std::memory_order_relaxed);
  lastError.text[0] = '\0';
}

void ApplicationRoot::refreshGuiState(int g) {
  if (model == nullptr || parameters == nullptr) return;
  // Every walk gets fresh walk state; nothing it leaves there is read.
  const auto walk = [this](auto pass) {
    int runningIndex = 0;
    NameRecord section("FAKE DUMMY");
    int layoutCode = model->pageLayoutCode;
    (model->*pass)(parameters, runningIndex, section, layoutCode, model->groupShownMasks, model->groupFlagMasks);
  };
  walk(&ParameterModel::processGuiPages);
  if (const TessarynInstanceConfig* config = parameters->instanceConfig()) model->formatTimeStampStatus(*config);
  parameters->syncHistories(g);
  displayLookBack = 0.0f;
  for (int pass = 0; pass < 3; ++pass) walk(&ParameterModel::layoutGuiPages);
}
