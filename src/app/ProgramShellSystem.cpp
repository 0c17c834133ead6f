/*
 * Implements the shell's system over the program's real objects. The parameters object is a
 * ModelCommon, used as TessarynParameters, whose config and encoderHost serve the logger and the
 * apply calls. The settings file is loaded and saved at the user config path with kSaveTotalIniId.
 */
#include "app/ProgramShellSystem.h"

#include <cstdio>
#include <cstdlib>

#include "app/EncoderHost.h"
#include "audio/PortaudioWrapper.h"
#include "params/ParameterModel.h"
#include "settings/ApplySettings.h"
#include "settings/ConfigPaths.h"
#include "settings/TessarynInstanceConfig.h"
#include "settings/TessarynParameters.h"

namespace {
// The parameters object must come from createParameters, because static_cast does not check that
// it is a TessarynParameters.
TessarynParameters& parametersOf(CommonBase* parameters) { return *static_cast<TessarynParameters*>(parameters); }
}  // namespace

CommonBase* ProgramShellSystem::createParameters() { return new ModelCommon(); }

ParameterModel* ProgramShellSystem::createModel(CommonBase* parameters, ApplicationRoot* root) {
  return new ParameterModel(parameters, root, parametersOf(parameters).modelBindings(root));
}

TessarynInstanceConfig& ProgramShellSystem::instanceConfig(CommonBase* parameters) {
  return *parametersOf(parameters).config;
}

int ProgramShellSystem::defaultInputDevice(CommonBase*) { return PortaudioWrapper::instance().defaultInputDevice(); }

void ProgramShellSystem::loadSettingsFile(ParameterModel& model, CommonBase* parameters) {
  model.loadSettingsFile(parameters->paths->userConfigPath, kSaveTotalIniId, parameters);
}

void ProgramShellSystem::attachModel(ParameterModel& model, CommonBase* parameters) {
  parametersOf(parameters).encoderHost->model = &model;
}

void ProgramShellSystem::readGuiPages(ParameterModel& model, CommonBase* parameters) {
  int runningIndex = 0;
  // Each call starts from fresh walk state: a running index of 0, this section record and a copy
  // of the layout code. The model's mask arrays are passed directly.
  NameRecord section("FAKE DUMMY");
  int layoutCode = model.pageLayoutCode;
  model.readGuiPages(parameters, runningIndex, section, layoutCode, model.groupShownMasks, model.groupFlagMasks);
}

void ProgramShellSystem::applySettings(CommonBase* parameters) { ::applySettings(*parametersOf(parameters).encoderHost); }

void ProgramShellSystem::refreshGuiLayout(ParameterModel& model, CommonBase* parameters) {
  model.refreshGuiLayout(parameters);
}

void ProgramShellSystem::saveSettingsFile(ParameterModel& model, CommonBase* parameters) {
  model.saveSettingsFile(parameters->paths->userConfigPath, kSaveTotalIniId, parameters);
}

void ProgramShellSystem::shutdownOverdue() {
  std::fputs("Shutdown overdue, exiting\n", stderr);
  std::fflush(nullptr);
  // _Exit skips exit handlers and static destructors, so a thread stuck in a library cannot hold
  // up the end; every stream is flushed first.
  std::_Exit(0);
}
