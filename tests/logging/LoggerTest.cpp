#include "logging/Logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "CaptureSinks.h"
#include "platform/Clock.h"
#include "support/Eventually.h"

using namespace std::chrono_literals;
using TessaLogger::Logger;

namespace {
// A stop time-out that a stop must not wait out: a stop that did could not end
// within the one-minute bounds, however busy the machine.
constexpr int kTenMinutesMs = 600000;
constexpr auto kOneMinute = 60000ms;

std::string textOf(const TessaLogger::LogEntry& entry) { return entry.text; }

struct LoggerWithCapture {
  LoggerWithCapture() {
    logger.addSink(sink);
    logger.setEnabled(true);
  }
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>(0, false);
  Logger logger;
};
}  // namespace

TEST(Logger, QueuedTextsAreCutTo510CharactersPlusNewline) {
  LoggerWithCapture fixture;
  const std::string exact(510, 'a');
  const std::string over(511, 'b');
  fixture.logger.log(TessaLogger::kInfo, "{}", exact);
  fixture.logger.log(TessaLogger::kInfo, "{}", over);
  fixture.logger.log(TessaLogger::kInfo, "ends with a newline\n");
  fixture.logger.log(TessaLogger::kInfo, "Successfully opened sound card");
  fixture.logger.log(TessaLogger::kWarning, "Opening input device #{} (\"{}\" @ {})", 3, "Line In", "ALSA");
  fixture.logger.log(TessaLogger::kError, "1 rR {}, qS {}", 0.5, 2.25);
  ASSERT_TRUE(fixture.sink->waitForCount(6));
  const auto entries = fixture.sink->takeEntries();
  EXPECT_EQ(textOf(entries[0]), exact + "\n");
  EXPECT_EQ(textOf(entries[1]), std::string(510, 'b') + "\n");
  EXPECT_EQ(textOf(entries[2]), "ends with a newline\n\n");
  EXPECT_EQ(textOf(entries[3]), "Successfully opened sound card\n");
  EXPECT_EQ(textOf(entries[4]), "Opening input device #3 (\"Line In\" @ ALSA)\n");
  EXPECT_EQ(entries[4].level, TessaLogger::kWarning);
  EXPECT_EQ(textOf(entries[5]), "1 rR 0.5, qS 2.25\n");
  const int64_t now = Platform::systemTime100ns();
  EXPECT_LE(entries[5].time, now);
  EXPECT_GT(entries[5].time, now - 600000000);  // within a minute
}

TEST(Logger, NothingIsQueuedWhileDisabledOrAfterStop) {
  auto sink = std::make_shared<CaptureSink>(0, false);
  Logger logger;
  logger.addSink(sink);
  logger.log(TessaLogger::kCritical, "before set-up");
  logger.setEnabled(true);
  logger.log(TessaLogger::kInfo, "while enabled");
  logger.stop();
  logger.log(TessaLogger::kCritical, "after stop");
  EXPECT_FALSE(logger.isEnabled());
  const auto lines = sink->takeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "while enabled\n");
}

TEST(Logger, BurstWhileTheThreadIsHeldKeepsTheFirst256InOrder) {
  auto gate = std::make_shared<GateSink>();
  Logger logger;
  logger.addSink(gate);
  logger.setEnabled(true);
  logger.log(TessaLogger::kInfo, "gate");
  ASSERT_TRUE(gate->waitUntilHeld());
  for (int i = 0; i < 300; ++i) logger.log(TessaLogger::kInfo, "entry {}", i);
  gate->openGate();
  ASSERT_TRUE(gate->waitForCount(257));
  logger.stop();  // writes all that was queued: nothing more is to come
  const auto lines = gate->takeLines();
  ASSERT_EQ(lines.size(), 257u);
  EXPECT_EQ(lines[0], "gate\n");
  for (int i = 0; i < 256; ++i) EXPECT_EQ(lines[i + 1], "entry " + std::to_string(i) + "\n");
}

TEST(Logger, StopWritesEverythingQueuedAheadOfTheStopEntry) {
  auto gate = std::make_shared<GateSink>();
  Logger logger;
  logger.addSink(gate);
  logger.setEnabled(true);
  logger.log(TessaLogger::kInfo, "gate");
  ASSERT_TRUE(gate->waitUntilHeld());
  for (int i = 0; i < 10; ++i) logger.log(TessaLogger::kInfo, "pending {}", i);
  logger.setStopTimeoutMsForTest(kTenMinutesMs);  // the stop waits for the gate, never times out first
  auto stopping = std::async(std::launch::async, [&] { logger.stop(); });
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
  gate->openGate();
  stopping.get();
  const auto lines = gate->takeLines();
  ASSERT_EQ(lines.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[i + 1], "pending " + std::to_string(i) + "\n");
}

TEST(Logger, StopWhileTheQueueIsFullEntersWhenAPlaceFrees) {
  auto gate = std::make_shared<GateSink>();
  Logger logger;
  logger.addSink(gate);
  logger.setEnabled(true);
  logger.log(TessaLogger::kInfo, "gate");
  ASSERT_TRUE(gate->waitUntilHeld());
  for (int i = 0; i < 256; ++i) logger.log(TessaLogger::kInfo, "full {}", i);
  logger.setStopTimeoutMsForTest(kTenMinutesMs);
  const auto start = std::chrono::steady_clock::now();
  auto stopping = std::async(std::launch::async, [&] { logger.stop(); });
  // Stop disables logging first; with the queue full it then waits for room.
  ASSERT_TRUE(eventually([&] { return !logger.isEnabled(); }));
  gate->openGate();
  stopping.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kOneMinute);  // finished, not timed out
  EXPECT_EQ(gate->count(), 257u);

  const auto again = std::chrono::steady_clock::now();
  logger.stop();
  // A second stop that waited would wait out the ten-minute time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - again, kOneMinute);
}

// The logger thread stuck in a sink for ever: stop gives up after its time-out,
// the logger is destroyed, and the thread, once freed, ends without touching
// freed memory (this case is meant to run under the address sanitizer too).
TEST(Logger, ThreadStuckInASinkOutlivesTheLoggerSafely) {
  auto gate = std::make_shared<GateSink>();
  {
    auto logger = std::make_unique<Logger>();
    logger->addSink(gate);
    logger->setEnabled(true);
    logger->log(TessaLogger::kInfo, "stuck");
    ASSERT_TRUE(gate->waitUntilHeld());
    for (int i = 0; i < 300; ++i) logger->log(TessaLogger::kInfo, "behind {}", i);
    const auto start = std::chrono::steady_clock::now();
    logger->stop();
    const auto waited = std::chrono::steady_clock::now() - start;
    // The 2 s time-out cannot end sooner; the upper bound only ends a hang (a
    // stop that never gives up would wait for the gate, opened only below).
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, kOneMinute);
    logger->setStopTimeoutMsForTest(kTenMinutesMs);
    const auto again = std::chrono::steady_clock::now();
    logger->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - again, kOneMinute);  // not the ten-minute time-out
  }
  gate->openGate();
  // The thread drops its share of the sinks when it ends.
  EXPECT_TRUE(eventually([&] { return gate.use_count() == 1; }));
  EXPECT_EQ(gate.use_count(), 1);
}
