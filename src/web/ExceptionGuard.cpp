/*
 * Out-of-line members of the thread guard; processor-fault reports go through writeFaultReport.
 */
#include "web/ExceptionGuard.h"

GuardedThreadScope::GuardedThreadScope(const char* threadName) : faultScope(threadName) {}

GuardedThreadScope::~GuardedThreadScope() = default;

void installWebFaultHandlers() {
  Platform::installFaultHandlers(&writeFaultReport);
}
