/*
 * Brings the running system up in a fixed order, takes it down in reverse, and exposes it to the
 * parameter tree. The constructor creates the config paths, the shared instance config and its
 * status object, and starts the PortAudio wrapper's thread with that config. It then builds the
 * stream settings, the EncoderHost (given settings, paths, config and wrapper) and the adapter
 * list. The lambdas that modelBindings returns capture raw pointers to the host, settings and
 * config, which the destructor deletes or releases.
 */
#include "settings/TessarynParameters.h"

#include <algorithm>
#include <utility>

#include "app/ApplicationRoot.h"
#include "app/EncoderHost.h"
#include "audio/PortaudioWrapper.h"
#include "audio/SoundcardList.h"
#include "logging/TessarynStatus.h"
#include "net/NetworkAdapterList.h"
#include "net/StreamKeys.h"
#include "settings/ApplySettings.h"
#include "settings/ConfigPaths.h"
#include "settings/StreamSettings.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

// The direction passed to buildSoundcardList when listing input cards.
constexpr int kInputDirection = 1;

}  // namespace

TessarynParameters::TessarynParameters() : TessarynParameters(PortaudioWrapper::instance()) {}

TessarynParameters::TessarynParameters(PortaudioWrapper& wrapper) : wrapper(wrapper) {
  // Step 1: where the settings file and the logs live.
  auto* configPaths = new ConfigPaths();
  // Initialised before EncoderHost receives it, since the host is given the same pointer.
  configPaths->init();
  paths = configPaths;
  // Step 2: the web defaults are the members' own (true, 8080, "/0").
  // Steps 3 and 4: the instance and its status object.
  config = std::make_shared<TessarynInstanceConfig>();
  // The status object gets the raw config pointer; setStatus then lets the config hand out this
  // same object through getStatus.
  status = std::make_shared<StandaloneTessarynStatus>(config.get());
  config->setStatus(status);
  // Step 5: the PortAudio wrapper's command thread.
  wrapper.start(config.get());
  // Steps 6 to 8.
  settings = new StreamSettings();
  // EncoderHost keeps settings, paths and config by pointer; all three exist before it and are
  // deleted only after it.
  encoderHost = new EncoderHost(settings, configPaths, config.get(), wrapper);
  adapters = new NetworkAdapterList();
}

TessarynParameters::~TessarynParameters() {
  // Deleted first: it holds pointers to settings, paths and config, which are all still alive at
  // this point.
  delete encoderHost;
  encoderHost = nullptr;
  // The wrapper logs through the instance config: stopped before it goes.
  wrapper.stop();
  delete settings;
  settings = nullptr;
  delete adapters;
  adapters = nullptr;
  // Drops this object's references; each object goes when its last owner releases it.
  config.reset();
  status.reset();
  delete paths;
  paths = nullptr;
}

int TessarynParameters::interfaceCount() {
  // Refreshes lazily, on first use or once the list is no longer valid; interfaceEntry reads the
  // records without refreshing.
  if (!adapters->isValid()) adapters->refresh();
  return static_cast<int>(adapters->records().size());
}

NetworkAdapter TessarynParameters::interfaceEntry(int index) {
  const auto& records = adapters->records();
  if (index >= 0 && index < static_cast<int>(records.size())) return records[static_cast<size_t>(index)];
  // Out of range gives a placeholder record carrying the asked index, e.g. index -1 yields
  // "Invalid index" with index -1.
  return {"Invalid index", "0.0.0.0", "::0", index};
}

void TessarynParameters::syncHistories(int guiIndex) {
  // For k = 0 and 1, each history syncs client guiIndex + k; a null history is skipped.
  for (int k = 0; k <= 1; ++k) {
    for (OldSamples* history : {encoderHost->demodulatorHistory.get(), encoderHost->inputHistory.get()}) {
      if (history != nullptr) history->syncClient(guiIndex + k);
    }
  }
}

// Qualified with :: so it reaches the free function rather than calling this member again.
void TessarynParameters::setActiveStreamKey(const char* text) { ::setActiveStreamKey(*encoderHost, text); }

void TessarynParameters::applyToEncoder() { applySettings(*encoderHost); }

OldSamples* TessarynParameters::guiDataHistory() { return encoderHost->demodulatorHistory.get(); }

ParameterModelBindings TessarynParameters::modelBindings(ApplicationRoot* root) {
  ParameterModelBindings bindings;
  for (const SoundcardListEntry& card : wrapper.buildSoundcardList(kInputDirection)) {
    bindings.inputSoundcards.emplace_back(card.deviceIndex, card.shortText, card.longText);
  }
  // Sorted in place after copying, so the model sees the cards in sortSoundcardList's order rather
  // than the wrapper's.
  sortSoundcardList(bindings.inputSoundcards.data(), static_cast<int>(bindings.inputSoundcards.size()));
  EncoderHost* host = encoderHost;
  StreamSettings* stream = settings;
  TessarynInstanceConfig* instance = config.get();
  // Each key action checks root and its model on every call, because the model may not exist yet
  // when the bindings are built; the callback reruns applySettings on the host after the key
  // change.
  bindings.activatePasswordKey = [host, stream, instance, root](int) {
    if (root == nullptr || root->model == nullptr) return;
    activatePasswordKey(*stream, *root->model, *instance, [host] { applySettings(*host); });
  };
  bindings.activateStreamKey = [host, stream, instance, root](int) {
    if (root == nullptr || root->model == nullptr) return;
    activateStreamKey(*stream, *root->model, *instance, [host] { applySettings(*host); });
  };
  bindings.inputHistory = host->inputHistory.get();
  bindings.scaledHistory = host->demodulatorHistory.get();
  // The slot actions do nothing until the host has a controller; each call builds a fresh
  // ApplyContext over the host's current settings, applied state, config and controller, and the
  // int64 slot numbers are narrowed to int.
  bindings.clearAppliedDestination = [host](int64_t slot) {
    if (!host->controller) return;
    ApplyContext context{*host->streamSettings, host->applied, *host->config, *host->controller, {}};
    clearAppliedDestination(context, static_cast<int>(slot));
  };
  bindings.copyAppliedDestination = [host](int64_t from, int64_t to) {
    if (!host->controller) return;
    ApplyContext context{*host->streamSettings, host->applied, *host->config, *host->controller, {}};
    copyAppliedDestination(context, static_cast<int>(from), static_cast<int>(to));
  };
  return bindings;
}
