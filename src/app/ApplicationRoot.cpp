#include "app/ApplicationRoot.h"

LastErrorRecord lastError;

void flagFatalError() noexcept {
  lastError.code.store(3, std::memory_order_relaxed);
  lastError.fatal.store(true, std::memory_order_relaxed);
}

void resetLastError() noexcept {
  lastError.code.store(0, std::memory_order_relaxed);
  lastError.fatal.store(false, std::memory_order_relaxed);
  lastError.text[0] = '\0';
}
