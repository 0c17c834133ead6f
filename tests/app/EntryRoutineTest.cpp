// The whole entry routine over the fake system, ended by "Exit" or a signal.
#include "app/EntryRoutine.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/ShellMessages.h"
#include "app/ShellState.h"
#include "app/ShellTestSupport.h"
#include "platform/DeadlineScale.h"
#include "platform/SignalThread.h"
#include "support/Eventually.h"

namespace {

class EntryRoutine : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // As main does: only the shell's signal thread takes the shutdown signals.
    Platform::blockShutdownSignals();
  }
  void TearDown() override { shellSystem = nullptr; }

  std::vector<std::string> lines() { return system.sink->takeLines(); }
  bool has(const std::string& text) {
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace

TEST_F(EntryRoutine, ExitFromTheMenuEndsInOrderWithoutTheInterruptLine) {
  dialogWindow.post(ShellMessages::kCommand, ShellMessages::kExit);  // taken once the loop runs
  EXPECT_EQ(runEntryRoutine(system), 0);
  EXPECT_FALSE(has("Received interrupt signal"));
  EXPECT_TRUE(has("    info: Tessaryn stopping."));
  EXPECT_TRUE(system.saves.empty());
  EXPECT_EQ(parametersObject, nullptr);
  EXPECT_EQ(webServer, nullptr);
  EXPECT_EQ(system.applies, 1);
}

TEST_F(EntryRoutine, SignalBeforeStartUpCompletesStartUpThenShutsDown) {
  // Pending before the signal thread exists and taken before the parameters
  // object (the fake holds its creation until then), so no interrupt line.
  system.parametersAfterQuit = true;
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_EQ(runEntryRoutine(system), 0);
  EXPECT_FALSE(has("Received interrupt signal"));
  EXPECT_TRUE(has("    info: Tessaryn stopping."));
  EXPECT_EQ(system.layouts, 1);  // start-up ran to its end
}

TEST_F(EntryRoutine, SignalWhileRunningLogsAndShutsDown) {
  std::thread sender([] {
    // Running: the web server is up.
    eventually([] {
      std::lock_guard lock(webServerMutex);
      return webServer != nullptr;
    });
    kill(getpid(), SIGINT);
  });
  EXPECT_EQ(runEntryRoutine(system), 0);
  sender.join();
  EXPECT_TRUE(has("    info: Received interrupt signal, shutting down"));
  EXPECT_TRUE(has("    info: Tessaryn stopping."));
}

TEST_F(EntryRoutine, ShutdownHeldPastItsLimitIsEndedFromTheSignalThread) {
  // Start-up held in a library call: the signal thread ends the program once
  // the shutdown is overdue (the fake then lets the held step return).
  system.holdApply = true;
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_EQ(runEntryRoutine(system), 0);
  EXPECT_EQ(system.overdueCalls.load(), 1);
}

TEST_F(EntryRoutine, WebRequestWaitFromTheEnvironmentReachesTheServersTimings) {
  const WebServerTimings saved = webServerTimings;
  ASSERT_EQ(setenv(kWebRequestWaitVariable, "300000", 1), 0);
  dialogWindow.post(ShellMessages::kCommand, ShellMessages::kExit);
  EXPECT_EQ(runEntryRoutine(system), 0);
  EXPECT_EQ(webServerTimings.requestMutexMs, 300000);
  unsetenv(kWebRequestWaitVariable);
  webServerTimings = saved;
}

TEST(WebRequestWait, AWholeNumberOfMillisecondsUpToAnHourIsHonouredAnythingElseLeavesTheFallback) {
  EXPECT_EQ(webRequestWaitMs(nullptr, 2000), 2000);
  EXPECT_EQ(webRequestWaitMs("300000", 2000), 300000);
  EXPECT_EQ(webRequestWaitMs("1", 2000), 1);
  EXPECT_EQ(webRequestWaitMs("3600000", 2000), 3600000);
  for (const char* bad : {"", "0", "-5", "abc", "12ms", "1.5", "3600001", "99999999999999999999"})
    EXPECT_EQ(webRequestWaitMs(bad, 2000), 2000) << '"' << bad << '"';
}

TEST(ShutdownOverdueLimit, APositiveNumberIsHonouredAnythingElseLeavesTheDefault) {
  const double fallback = shutdownOverdueSeconds(nullptr);
  EXPECT_DOUBLE_EQ(fallback, 8.0 * Platform::kDeadlineScale);
  EXPECT_DOUBLE_EQ(shutdownOverdueSeconds("600"), 600.0);
  EXPECT_DOUBLE_EQ(shutdownOverdueSeconds("0.25"), 0.25);
  for (const char* bad : {"", "0", "-5", "abc", "12s", " ", "nan", "inf", "1e999"})
    EXPECT_DOUBLE_EQ(shutdownOverdueSeconds(bad), fallback) << '"' << bad << '"';
}
