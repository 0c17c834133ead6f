/*
 * Follows stream packets' reset flags: the first packet and the kInterval-th after each reset must
 * carry one, and any sooner reset counts as an early start.
 */
#include "e2e/support/KeyFrameCadence.h"

#include <gtest/gtest.h>

namespace E2e {

bool KeyFrameCadence::next(bool reset) {
  const size_t index = packets_++;
  // For example, with a reset at packet 96, packet 144 is due, and a reset at packet 120 counts as
  // early.
  const bool due = index == 0 || index - lastReset_ == kInterval;
  EXPECT_TRUE(reset || !due) << "no reset section at stream packet " << index;
  if (!reset) return false;
  lastReset_ = index;
  if (due) return false;
  ++earlyStarts_;
  return true;
}

}  // namespace E2e
