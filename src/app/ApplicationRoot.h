#pragma once

#include <atomic>

class CommonBase;
class ParameterModel;

// The program's root object: created by the entry routine and never deleted.
struct ApplicationRoot {
  CommonBase* parameters = nullptr;  // the parameters object
  ParameterModel* model = nullptr;
  std::atomic<bool> ready{false};  // set once both are attached
};

// One program-wide record of the last serious error.
struct LastErrorRecord {
  std::atomic<int> code{0};
  std::atomic<bool> fatal{false};
  char text[1024] = {};
};

extern LastErrorRecord lastError;

// Marks the record fatal (code 3); any thread, no lock.
void flagFatalError() noexcept;
void resetLastError() noexcept;
