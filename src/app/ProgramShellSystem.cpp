#include "app/ProgramShellSystem.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Version.h"
#include "logging/SetUpLogging.h"
#include "params/PBool.h"
#include "params/ParameterModel.h"
#include "settings/CommonBase.h"
#include "settings/ConfigPaths.h"
#include "settings/StreamSettings.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

constexpr int kWebEnabledId = 524;
constexpr int kWebPortId = 525;
constexpr int kWhiteListId = 4121;

class ProgramParameters final : public CommonBase {
 public:
  ProgramParameters() {
    configPaths.init();
    paths = &configPaths;
    setUpLogging(config, configPaths.logPath);
    config.logger.log(TessaLogger::kInfo, "Starting Tessaryn {} / build {}", kTessarynVersion, kTessarynBuild);
  }
  // The logger writes every queued line before the configuration goes.
  ~ProgramParameters() override { config.logger.stop(); }

  int interfaceCount() override { return 0; }
  NetworkAdapter interfaceEntry(int index) override { return {"Invalid index", "0.0.0.0", "::0", index}; }
  void syncHistories(int) override {}
  StreamSettings* streamSettings() override { return &settings; }

  ConfigPaths configPaths;
  StreamSettings settings;
  TessarynInstanceConfig config;
};

}  // namespace

CommonBase* ProgramShellSystem::createParameters() { return new ProgramParameters; }

ParameterModel* ProgramShellSystem::createModel(CommonBase* parameters, ApplicationRoot* root) {
  return new ParameterModel(parameters, root);
}

TessarynInstanceConfig& ProgramShellSystem::instanceConfig(CommonBase* parameters) {
  return static_cast<ProgramParameters*>(parameters)->config;
}

int ProgramShellSystem::defaultInputDevice(CommonBase*) { return -1; }

void ProgramShellSystem::loadSettingsFile(ParameterModel&, CommonBase*) {}

void ProgramShellSystem::attachModel(ParameterModel&, CommonBase*) {}

void ProgramShellSystem::readGuiPages(ParameterModel& model, CommonBase* parameters) {
  if (auto* enabled = dynamic_cast<PBool*>(model.getParam(kWebEnabledId))) parameters->webEnabled = enabled->getValue();
  if (Param* port = model.getParam(kWebPortId)) parameters->webPort = std::atoi(port->valueText(0).c_str());
  if (Param* list = model.getParam(kWhiteListId)) {
    std::snprintf(parameters->webWhiteList, sizeof parameters->webWhiteList, "%s", list->valueText(0).c_str());
  }
}

void ProgramShellSystem::applySettings(CommonBase*) {}

void ProgramShellSystem::refreshGuiLayout(ParameterModel& model, CommonBase* parameters) {
  model.refreshGuiLayout(parameters);
}

void ProgramShellSystem::saveSettingsFile(ParameterModel&, CommonBase*) {}
