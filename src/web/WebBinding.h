#pragma once

#include <atomic>

class CommonBase;
class ParameterModel;

// How the web threads reach the model and the parameters object. All zero
// until HttpServer::start fills the two pointers; the web threads raise the use
// count around every request and every autosave.
struct WebBinding {
  ParameterModel* model = nullptr;
  CommonBase* parameters = nullptr;
  int reserved = 0;  // not used
  std::atomic<int> useCount{0};
};
