#pragma once

// The whole parameter tree for the fuzz targets, built once per process as
// the program builds it (a parameters object with one adapter and the
// program's StreamSettings), bound to its root.

#include <memory>

#include "app/ApplicationRoot.h"
#include "net/NetworkAdapter.h"
#include "params/ParameterModel.h"
#include "settings/CommonBase.h"
#include "settings/StreamSettings.h"

class FuzzParameters final : public CommonBase {
 public:
  int interfaceCount() override { return 1; }
  NetworkAdapter interfaceEntry(int index) override {
    if (index == 0) return {"eth0", "192.0.2.10", "::0", 0};
    return {"Invalid index", "0.0.0.0", "::0", index};
  }
  void syncHistories(int) override {}
  StreamSettings* streamSettings() override { return &settings; }
  TessarynInstanceConfig* instanceConfig() override { return nullptr; }
  OldSamples* guiDataHistory() override { return nullptr; }

  StreamSettings settings;
};

struct FuzzTree {
  FuzzTree() {
    model = std::make_unique<ParameterModel>(&parameters, &root);
    root.model = model.get();
    root.ready = true;
  }

  ApplicationRoot root;
  FuzzParameters parameters;
  std::unique_ptr<ParameterModel> model;
};
