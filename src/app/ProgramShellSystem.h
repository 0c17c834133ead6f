#pragma once

#include "app/ShellSystem.h"

// The system the program runs under the shell.
//
// Interim form, until the parameters object with its EncoderHost, controller
// and audio side exists: the parameters object holds the configuration paths,
// the StreamSettings and the instance configuration with the program's logging;
// no sound card is detected, the settings file is neither read nor written, the
// page pass copies only the web settings, and no encoder is applied.
class ProgramShellSystem final : public ShellSystem {
 public:
  CommonBase* createParameters() override;
  ParameterModel* createModel(CommonBase* parameters, ApplicationRoot* root) override;
  TessarynInstanceConfig& instanceConfig(CommonBase* parameters) override;
  int defaultInputDevice(CommonBase* parameters) override;
  void loadSettingsFile(ParameterModel& model, CommonBase* parameters) override;
  void attachModel(ParameterModel& model, CommonBase* parameters) override;
  void readGuiPages(ParameterModel& model, CommonBase* parameters) override;
  void applySettings(CommonBase* parameters) override;
  void refreshGuiLayout(ParameterModel& model, CommonBase* parameters) override;
  void saveSettingsFile(ParameterModel& model, CommonBase* parameters) override;
};
