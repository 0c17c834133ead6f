#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/ApplicationRoot.h"
#include "net/NetworkAdapter.h"
#include "params/Param.h"
#include "settings/CommonBase.h"
#include "settings/StreamSettings.h"

// GUI text buffers and a root for parameters built outside a model.
struct ParamHarness {
  ParamHarness() { root.ready = true; }
  char* buffers() { return guiText.data(); }

  ApplicationRoot root;
  std::vector<char> guiText = std::vector<char>(static_cast<std::size_t>(kGuiIndexCount) * kGuiTextBufferSize);
};

// A parameters object with fixed adapters and its own StreamSettings.
class TestParameters final : public CommonBase {
 public:
  explicit TestParameters(std::vector<NetworkAdapter> adapters = {}) : adapters(std::move(adapters)) {}

  int interfaceCount() override { return static_cast<int>(adapters.size()); }
  NetworkAdapter interfaceEntry(int index) override {
    if (index >= 0 && index < interfaceCount()) return adapters[static_cast<std::size_t>(index)];
    return {"Invalid index", "0.0.0.0", "::0", index};
  }
  void syncHistories(int) override {}
  StreamSettings* streamSettings() override { return &settings; }
  TessarynInstanceConfig* instanceConfig() override { return config; }
  OldSamples* guiDataHistory() override { return pacingHistory; }

  std::vector<NetworkAdapter> adapters;
  StreamSettings settings;
  TessarynInstanceConfig* config = nullptr;  // the log and message list, when a test gives one
  OldSamples* pacingHistory = nullptr;       // the history whose data events pace web clients
};
