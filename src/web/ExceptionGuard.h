#pragma once

#include <utility>

#include "platform/FaultHandler.h"
#include "web/CrashReport.h"

// The guard of every web server thread (the listener, the autosave thread and
// the workers): no exception leaves a web thread.
//
// A C++ exception that leaves body is reported on standard error under
// threadName, copied into lastError.text and marks the program's error state
// fatal (flagFatalError); runGuarded then returns false. What the body held is
// released by its own RAII objects while the exception unwinds. Returns true
// when body returned normally.
template <class Body>
bool runGuarded(const char* threadName, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (...) {
    reportLanguageException(threadName);
    return false;
  }
}

// Constructed first on every web thread, for the thread's whole life: gives
// the thread an alternate signal stack and the name its report of a processor
// fault carries. Such a fault is reported and then ends the process (a thread
// cannot be resumed safely after it). threadName must outlive the scope.
class GuardedThreadScope {
 public:
  explicit GuardedThreadScope(const char* threadName);
  ~GuardedThreadScope();
  GuardedThreadScope(const GuardedThreadScope&) = delete;
  GuardedThreadScope& operator=(const GuardedThreadScope&) = delete;

 private:
  Platform::FaultThreadScope faultScope;
};

// Installs the processor-fault report for the guarded threads; once per
// process, later calls only note libraries loaded since. Does nothing in
// sanitizer builds, which keep their own fault reports.
void installWebFaultHandlers();
