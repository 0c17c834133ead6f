// The autosave thread with a real model writing a real settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "settings/ConfigPaths.h"
#include "web/WebServerFixture.h"
#include "support/Eventually.h"

namespace {

namespace fs = std::filesystem;

constexpr int kQuietMs = 300;

class AutosaveTest : public WebServerFixture {
 protected:
  AutosaveTest() {
    folder = fs::temp_directory_path() / ("tessaryn-autosave-" + std::to_string(getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    file = (folder / "settings.ini").string();
    std::strncpy(paths.userConfigPath, file.c_str(), sizeof paths.userConfigPath - 1);
    parameters.paths = &paths;
    parameters.settingsLoaded = true;
    server->timings.autosaveQuietMs = kQuietMs;
  }
  ~AutosaveTest() override {
    stopServer();
    fs::remove_all(folder);
  }

  void change() {
    parameters.webPort = 8000 + ++changes;
    server->noteSettingChange();
  }
  bool written() const { return fs::exists(file); }
  // Waits for the file; the limit only ends a hang.
  bool writtenEventually(double seconds = 30.0) const {
    return eventually([this] { return written(); }, seconds);
  }

  fs::path folder;
  std::string file;
  ConfigPaths paths;
  int changes = 0;
};

using Clock = std::chrono::steady_clock;

// When each save began: the hook runs on the autosave thread before it.
std::atomic<int> saves{0};
std::atomic<Clock::rep> firstSaveAt{0};
void recordSave(HttpServer&) {
  if (saves++ == 0) firstSaveAt = Clock::now().time_since_epoch().count();
}
std::chrono::milliseconds sinceFirstSave(Clock::time_point then) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point(Clock::duration(firstSaveAt.load())) -
                                                               then);
}

TEST_F(AutosaveTest, OneChangeIsWrittenOnceAfterTheQuietPeriod) {
  saves = 0;
  server->autosaveHook = recordSave;
  startServer("/0", 0);
  const auto changed = Clock::now();
  change();
  ASSERT_TRUE(writtenEventually());
  EXPECT_EQ(saves.load(), 1);
  EXPECT_GE(sinceFirstSave(changed).count(), kQuietMs);  // not before the quiet period
  EXPECT_EQ(server->settingsDirty.load(), 0);
  fs::remove(file);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kQuietMs));
  EXPECT_FALSE(written());
}

TEST_F(AutosaveTest, BurstIsWrittenOncePeriodAfterTheLastChange) {
  saves = 0;
  server->autosaveHook = recordSave;
  startServer("/0", 0);
  // Changes a third of the quiet period apart. A gap is measured from before
  // one change to after the next, so it is never shorter than the server saw
  // it; a machine that held this thread up for a quiet period may give a save
  // inside the burst, and only then. A check that no save has come yet counts
  // only while its own change is less than a quiet period old.
  bool quietInside = false;
  Clock::time_point lastChange;
  for (int i = 0; i < 10; ++i) {
    const auto before = Clock::now();
    change();
    if (i > 0 && Clock::now() - lastChange >= std::chrono::milliseconds(kQuietMs)) quietInside = true;
    lastChange = before;
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs * 3 / 10));
    const bool saved = written();
    if (!quietInside && Clock::now() - before < std::chrono::milliseconds(kQuietMs)) {
      ASSERT_FALSE(saved) << i;
    }
  }
  EXPECT_TRUE(writtenEventually());
  if (!quietInside) {
    EXPECT_EQ(saves.load(), 1);
    EXPECT_GE(sinceFirstSave(lastChange).count(), kQuietMs);
  }
}

TEST_F(AutosaveTest, NothingChangedNothingWritten) {
  startServer("/0", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * kQuietMs));
  EXPECT_FALSE(written());
}

std::atomic<int> hookCalls{0};
HttpServer* changingServer = nullptr;

TEST_F(AutosaveTest, ChangeDuringASaveGivesASecondSave) {
  hookCalls = 0;
  changingServer = server;
  server->autosaveHook = [](HttpServer&) {
    if (hookCalls++ == 0) changingServer->noteSettingChange();  // while this save is in hand
  };
  startServer("/0", 0);
  change();
  ASSERT_TRUE(writtenEventually());
  eventually([] { return hookCalls.load() >= 2; });
  EXPECT_EQ(hookCalls.load(), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kQuietMs));
  EXPECT_EQ(hookCalls.load(), 2);
}

std::atomic<bool> saveInHand{false};
std::atomic<bool> stopSeenInSave{false};
std::atomic<bool> stopReturned{false};
std::atomic<bool> saveHookDone{false};

TEST_F(AutosaveTest, StopWaitsForASaveInProgress) {
  saveInHand = false;
  stopSeenInSave = false;
  stopReturned = false;
  saveHookDone = false;
  // The save goes on only once stop has been asked for, and then stays in
  // hand until stop has returned: a stop that waits for it never returns, so
  // the second wait runs out and the save goes on; a stop that does not wait
  // returns first and finds no file however the threads are scheduled. The
  // second limit only bounds how long a correct stop is held; it cannot fail
  // one, and a stop that did not wait would have to take longer than it to
  // go unseen.
  server->autosaveHook = [](HttpServer& s) {
    saveInHand = true;
    stopSeenInSave = eventually([&s] { return s.stopRequested.load(); });
    eventually([] { return stopReturned.load(); }, 2.0);
    saveHookDone = true;
  };
  startServer("/0", 0);
  change();
  ASSERT_TRUE(eventually([] { return saveInHand.load(); }));
  stopServer();
  const bool writtenAtReturn = written();
  stopReturned = true;
  // A stop that left the save running would have it touch the server after
  // it is gone; let it end first.
  eventually([] { return saveHookDone.load(); });
  EXPECT_TRUE(stopSeenInSave.load());
  EXPECT_TRUE(writtenAtReturn);
}

TEST_F(AutosaveTest, NotLoadedSettingsAreNotWritten) {
  parameters.settingsLoaded = false;
  startServer("/0", 0);
  change();
  // The pass clears the flag without writing; a wrong write would follow it.
  EXPECT_TRUE(eventually([&] { return server->settingsDirty.load() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kQuietMs));
  EXPECT_FALSE(written());
}

TEST_F(AutosaveTest, FailedSaveLeavesTheFlagSet) {
  const std::string missing = (folder / "missing" / "settings.ini").string();
  std::strncpy(paths.userConfigPath, missing.c_str(), sizeof paths.userConfigPath - 1);
  startServer("/0", 0);
  change();
  ASSERT_TRUE(eventually([&] { return logConfig.log->count("Failed to save settings file " + missing) >= 1; }));
  // The flag is set again when the failed save returns, a moment after its
  // line, and is clear only while each retry (every quiet period) is in hand.
  EXPECT_TRUE(eventually([&] { return server->settingsDirty.load() == 1; }));
}

TEST_F(AutosaveTest, ProgramQuietPeriodIsThirtySeconds) {
  server->timings.autosaveQuietMs = WebServerTimings{}.autosaveQuietMs;
  startServer("/0", 0);
  const auto changed = std::chrono::steady_clock::now();
  change();
  ASSERT_TRUE(writtenEventually(45.0));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
  EXPECT_GE(seconds, 29.0);
  EXPECT_LE(seconds, 40.0);
}

}  // namespace
