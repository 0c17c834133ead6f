/*
 * Holds the program-wide error record and the root object's refresh, which runs the model's page
 * walks over the parameters object before each protocol request.
 */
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
  // Only the text needs the mutex, because code and fatal are atomics and are cleared before the
  // lock is taken.
  std::lock_guard lock(lastError.textMutex);
  lastError.text[0] = '\0';
}

void ApplicationRoot::refreshGuiState(int g) {
  if (model == nullptr || parameters == nullptr) return;
  model->runPageWalk(&ParameterModel::processGuiPages, parameters);
  // With no instance configuration there are no status texts, but the later steps still run.
  if (const TessarynInstanceConfig* config = parameters->instanceConfig()) model->formatTimeStampStatus(*config);
  parameters->syncHistories(g);
  displayLookBack = 0.0f;
  for (int pass = 0; pass < 3; ++pass) model->runPageWalk(&ParameterModel::layoutGuiPages, parameters);
}
