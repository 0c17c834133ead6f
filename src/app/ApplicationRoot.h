#pragma once

#include <atomic>
#include <mutex>

class CommonBase;
class ParameterModel;

// The program's root object: created by the entry routine and never deleted.
struct ApplicationRoot {
  CommonBase* parameters = nullptr;  // the parameters object
  ParameterModel* model = nullptr;
  std::atomic<bool> ready{false};  // set once both are attached
  // Seconds the display renderers look back behind the newest sample: -1.0
  // until the first protocol request, then 0.0.
  float displayLookBack = -1.0f;

  // Brings the model up to date for client g before a protocol request: one
  // process pass, the time-stamp status texts, the display anchors of g (and
  // its views) in both histories, displayLookBack 0.0, then three layout
  // passes. Idempotent apart from status texts and anchors. Runs under the
  // server's request mutex; nothing without model and parameters.
  void refreshGuiState(int g);
};

// One program-wide record of the last serious error.
struct LastErrorRecord {
  std::atomic<int> code{0};
  std::atomic<bool> fatal{false};
  // Any thread may write text (a guarded thread's report, the controller, a
  // reset): always under textMutex.
  std::mutex textMutex;
  char text[1024] = {};
};

extern LastErrorRecord lastError;

// Marks the record fatal (code 3); any thread, no lock.
void flagFatalError() noexcept;
// Code 0, not fatal, empty text; any thread.
void resetLastError() noexcept;
