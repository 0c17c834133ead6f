#include "web/RequestContext.h"

#include "web/RequestMutex.h"

void RequestContext::releaseRequestMutex() noexcept {
  if (requestLock != nullptr) requestLock->release();
}
