#pragma once

#include <memory>

#include "params/ParameterModel.h"
#include "settings/CommonBase.h"

struct ApplicationRoot;
class EncoderHost;
class NetworkAdapterList;
class PortaudioWrapper;
class TessarynInstanceConfig;
class TessarynStatus;
struct StreamSettings;

// The parameters object of the running program. Its constructor brings the
// system up (paths, instance config, status object, PortAudio wrapper, stream
// settings, EncoderHost with controller, sender and histories, adapter list);
// its destructor takes it down in reverse.
class TessarynParameters : public CommonBase {
 public:
  // wrapper: the process's PortAudio wrapper (tests give one on a fake library).
  TessarynParameters();
  explicit TessarynParameters(PortaudioWrapper& wrapper);
  ~TessarynParameters() override;

  int interfaceCount() override;
  NetworkAdapter interfaceEntry(int index) override;
  // For k = 0, 1 and each history (demodulator, then input): commits a waiting
  // enlargement nobody pins, then moves clients guiIndex + k and + k + 1 (up
  // to 30) to the present.
  void syncHistories(int guiIndex) override;
  StreamSettings* streamSettings() override { return settings; }
  TessarynInstanceConfig* instanceConfig() override { return config.get(); }
  void setActiveStreamKey(const char* text) override;
  // ::applySettings on the EncoderHost.
  void applyToEncoder() override;
  // The demodulator history (the one with data events).
  OldSamples* guiDataHistory() override;

  // What the ParameterModel needs of the running system: the sorted input
  // sound cards, the two key actions (applying through the host), the
  // histories and the applied half of the destination slot actions. The key
  // actions reach the model through root once it is ready.
  ParameterModelBindings modelBindings(ApplicationRoot* root);

  StreamSettings* settings = nullptr;
  EncoderHost* encoderHost = nullptr;
  std::shared_ptr<TessarynStatus> status;
  std::shared_ptr<TessarynInstanceConfig> config;
  NetworkAdapterList* adapters = nullptr;

 private:
  PortaudioWrapper& wrapper;
};

// The parameters object as the entry routine creates it.
class ModelCommon final : public TessarynParameters {
 public:
  using TessarynParameters::TessarynParameters;
};
