/*
 * Checks the pacing arithmetic and the PacingSchedule state. The arithmetic covers the allowed
 * delay from sample rate, packet samples, redundancy count and byte-rate limit, plus a packet's
 * transmission time at the limit and the drop test for the queue head. The state tests cover how
 * the next send time advances, sleeps, restarts and survives switching the limit off and on.
 */
#include "net/PacingSchedule.h"

#include <gtest/gtest.h>

namespace {

TEST(PacingLimits, AllowedDelayAndTransmissionTime) {
  struct Case {
    int32_t m;
    uint32_t limit;
    int32_t delayMs;
  };
  for (const Case& c : {Case{4, 55000, 97}, Case{0, 55000, 50}, Case{4, 50000, 101}, Case{10, 45000, 192}}) {
    // In these cases more recovery blocks or a lower limit give a longer allowed delay: 50 ms with
    // none, 97 ms with 4 at 55000.
    EXPECT_EQ(allowedDelayMs(192000, 320, c.m, c.limit), c.delayMs) << c.m << " " << c.limit;
  }
  // 460 / 55000 s = 8,363,636.36 ns, truncated to 8,363,636.
  EXPECT_EQ(transmissionTimeNs(460, 55000), 8363636);
}

TEST(PacingLimits, DropTestComparesDeadlineWithLeavingTime) {
  // Newest packet queued at 0 with 97 ms allowed: deadline 97,000,000 ns.
  // 5500 bytes at 55000 B/s take 100 ms.
  EXPECT_FALSE(headMustBeDropped(0, 97, -3000000, 5500, 55000));  // leaves exactly at the deadline
  // Starting at -3,000,000 ns, the 100 ms transfer ends at 97,000,000, exactly the deadline.
  // Starting 1 ns later ends past it, so the head must go.
  EXPECT_TRUE(headMustBeDropped(0, 97, -2999999, 5500, 55000));
  EXPECT_FALSE(headMustBeDropped(0, 97, -10000000, 5500, 55000));
}

TEST(PacingSchedule, AdvancesWhileQueuedAndRestartsWhenEmpty) {
  PacingSchedule schedule(1000);
  EXPECT_EQ(schedule.updateLimit(55000), PacingSchedule::LimitChange::kEnabled);
  EXPECT_EQ(schedule.updateLimit(60000), PacingSchedule::LimitChange::kNone);
  // With the flag false the schedule advances from its previous time (the construction time 1000)
  // and ignores the last argument. With it true it restarts from that argument.
  schedule.afterSend(460, 55000, false, 999999999);
  EXPECT_EQ(schedule.nextSendTimeNs(), 1000 + 8363636);
  schedule.afterSend(460, 55000, true, 50000000);
  EXPECT_EQ(schedule.nextSendTimeNs(), 50000000 + 8363636);
}

TEST(PacingSchedule, SleepsWholeMillisecondsAndReportsAScheduleFarAhead) {
  PacingSchedule schedule(0);
  // The argument is the current time against a next send time of 0; the sleep is whole
  // milliseconds truncated, so 0.9 ms gives 0 and 2.5 ms gives 2.
  EXPECT_EQ(schedule.waitBeforeSend(-900000).sleepMs, 0);  // 0.9 ms ahead
  EXPECT_EQ(schedule.waitBeforeSend(-2500000).sleepMs, 2);
  EXPECT_EQ(schedule.waitBeforeSend(100).sleepMs, 0);  // behind: send at once
  const PacingSchedule::Wait exactly = schedule.waitBeforeSend(-100000000);
  EXPECT_FALSE(exactly.clockReport);
  EXPECT_EQ(exactly.sleepMs, 100);
  // More than 100 ms ahead is reported as a clock offset instead of slept, and the schedule
  // restarts at the current time.
  const PacingSchedule::Wait far = schedule.waitBeforeSend(-150000000);
  EXPECT_TRUE(far.clockReport);
  EXPECT_EQ(far.clockOffsetNs, 150000000);
  EXPECT_EQ(far.sleepMs, 0);
  EXPECT_EQ(schedule.nextSendTimeNs(), -150000000);  // restarted at now
}

TEST(PacingSchedule, LimiterStateChangesOnlyOnSwitchesAndKeepsItsSchedule) {
  PacingSchedule schedule(5000);
  // Only switches between zero and non-zero report a change; disabling and re-enabling leaves the
  // next send time where it was.
  EXPECT_EQ(schedule.updateLimit(0), PacingSchedule::LimitChange::kNone);
  EXPECT_EQ(schedule.updateLimit(55000), PacingSchedule::LimitChange::kEnabled);
  schedule.afterSend(55, 55000, false, 0);
  const int64_t before = schedule.nextSendTimeNs();
  EXPECT_EQ(schedule.updateLimit(0), PacingSchedule::LimitChange::kDisabled);
  EXPECT_EQ(schedule.updateLimit(0), PacingSchedule::LimitChange::kNone);
  EXPECT_EQ(schedule.updateLimit(20000), PacingSchedule::LimitChange::kEnabled);
  EXPECT_EQ(schedule.nextSendTimeNs(), before);
}

}  // namespace
