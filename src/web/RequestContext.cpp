/*
 * Ends the locked part of a route: it frees the request mutex, then sends what was gathered while
 * the mutex was held.
 */
#include "web/RequestContext.h"

#include "web/ReplyOutbox.h"
#include "web/RequestMutex.h"

void RequestContext::releaseRequestMutex() noexcept {
  ReplyOutbox* gathered = outbox;
  outbox = nullptr;
  if (requestLock != nullptr) requestLock->release();
  if (gathered == nullptr) return;
  const ReplyOutbox::Outcome outcome = gathered->deliver();
  if (outcome == ReplyOutbox::Outcome::Sent) return;
  // Any outcome but Sent closes the connection; only TooLarge also marks the reply refused.
  replyRefused = outcome == ReplyOutbox::Outcome::TooLarge;
  closeAfterMessage = true;
}
