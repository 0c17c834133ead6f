#pragma once

// Temporary stand-in: the crash guards are built on their own branch and
// replace this file when merged. Same interface, no report.
#include <exception>

#include "app/ApplicationRoot.h"

template <class Body>
bool runGuarded(const char* threadName, Body&& body) noexcept {
  (void)threadName;
  try {
    body();
    return true;
  } catch (...) {
    flagFatalError();
    return false;
  }
}

class GuardedThreadScope {
 public:
  explicit GuardedThreadScope(const char* threadName) { (void)threadName; }
  ~GuardedThreadScope() = default;
  GuardedThreadScope(const GuardedThreadScope&) = delete;
  GuardedThreadScope& operator=(const GuardedThreadScope&) = delete;
};

inline void installWebFaultHandlers() {}
