#pragma once

#include "app/ShellSystem.h"

// The system the program runs under the shell: the parameters object
// (ModelCommon) with its EncoderHost, controller, sender and audio side, the
// settings file and applySettings.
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
  // Writes "Shutdown overdue, exiting" to stderr and ends the process with 0.
  void shutdownOverdue() override;
};
