#pragma once

class CommonBase;
class ParameterModel;
class TessarynInstanceConfig;
struct ApplicationRoot;

// What the shell asks of the system it brings up and down: the parameters
// object with its instance configuration and audio side, and the settings
// operations over the model. The program's implementation works on the real
// parameters object; tests put fakes behind it.
class ShellSystem {
 public:
  virtual ~ShellSystem() = default;

  // Entry step 5: the fully constructed parameters object, freed later with
  // delete through its virtual destructor.
  virtual CommonBase* createParameters() = 0;
  // Entry step 6: the model over it, freed later with delete.
  virtual ParameterModel* createModel(CommonBase* parameters, ApplicationRoot* root) = 0;
  // The parameters object's instance configuration (logger, message list).
  virtual TessarynInstanceConfig& instanceConfig(CommonBase* parameters) = 0;
  // The default input device; negative when there is none.
  virtual int defaultInputDevice(CommonBase* parameters) = 0;
  // The settings file into the whole parameter list.
  virtual void loadSettingsFile(ParameterModel& model, CommonBase* parameters) = 0;
  // Gives the running encoder side the model it reports through.
  virtual void attachModel(ParameterModel& model, CommonBase* parameters) = 0;
  // The parameter values into the web settings and the StreamSettings, fresh walk state.
  virtual void readGuiPages(ParameterModel& model, CommonBase* parameters) = 0;
  // The StreamSettings into the running encoder and sender.
  virtual void applySettings(CommonBase* parameters) = 0;
  // The web layout walk, three times with fresh walk state.
  virtual void refreshGuiLayout(ParameterModel& model, CommonBase* parameters) = 0;
  // The whole parameter list into the settings file.
  virtual void saveSettingsFile(ParameterModel& model, CommonBase* parameters) = 0;
  // Called on the signal thread when the shutdown has not ended in time after
  // a shutdown signal; the program ends its process here.
  virtual void shutdownOverdue() {}
};
