#include "web/FinishProtocolRequest.h"

#include "params/ParameterModel.h"

void finishProtocolRequest(ParameterModel& model, CommonBase* parameters, bool valueChanged) {
  if (valueChanged) {
    model.refreshGuiLayout(parameters);
    // Raised before loading is read: the loader raises loading first and then
    // waits for this flag to fall, so the two never change parameters at once.
    model.webPassRunning.store(true);
    if (!model.loading.load()) model.runProcessPass(parameters);
    model.webPassRunning.store(false);
    model.applyGuiSettings(parameters);
  }
  model.refreshGuiLayout(parameters);
}
