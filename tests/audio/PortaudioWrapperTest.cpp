#include "audio/PortaudioWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/AudioTestSupport.h"
#include "FakePortaudioBackend.h"
#include "support/Eventually.h"

namespace {

class PortaudioWrapperTest : public ::testing::Test {
 protected:
  PortaudioWrapperTest() { fake = std::make_shared<FakePortaudioBackend>(); }
  ~PortaudioWrapperTest() override {
    if (wrapper) wrapper->stop();
  }
  PortaudioWrapper& start() {
    wrapper = std::make_unique<PortaudioWrapper>(fake);
    wrapper->start(tc.config.get());
    return *wrapper;
  }
  // One device, on a library that never answers its initialisation, behind
  // an answer limit of 0.2 s.
  PortaudioWrapper& startHeld() {
    fake->holdInitialize = true;
    fake->addHostApi(paALSA, "ALSA");
    fake->addDevice({"x", 0});
    wrapper = std::make_unique<PortaudioWrapper>(fake, 0.2);
    wrapper->start(tc.config.get());
    return *wrapper;
  }
  std::vector<std::string> names(const std::vector<SoundcardListEntry>& list) {
    std::vector<std::string> out;
    for (auto& e : list) out.push_back(e.longText);
    return out;
  }

  TestConfig tc;
  std::shared_ptr<FakePortaudioBackend> fake;
  std::unique_ptr<PortaudioWrapper> wrapper;
};

TEST_F(PortaudioWrapperTest, ConcurrentRequestersGetTheirOwnAnswers) {
  fake->addHostApi(paALSA, "ALSA");
  for (int i = 0; i < 8; ++i) fake->addDevice({"dev" + std::to_string(i), 0});
  PortaudioWrapper& w = start();
  std::atomic<bool> ok{true};
  auto asker = [&](int device) {
    for (int i = 0; i < 2000; ++i) {
      const PaDeviceInfo* info = w.getDeviceInfo(device);
      if (info == nullptr || std::string(info->name) != "dev" + std::to_string(device)) ok = false;
    }
  };
  std::thread a(asker, 3), b(asker, 6);
  a.join();
  b.join();
  EXPECT_TRUE(ok.load());
}

TEST_F(PortaudioWrapperTest, UnknownCodesAnswerZeroAndLeaveTheSlotClear) {
  PortaudioWrapper& w = start();
  for (int code : {0, 13}) {
    const auto answer = w.requestRaw(code);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.info, nullptr);
    EXPECT_TRUE(w.requestSlotIsClear());
  }
  fake->addHostApi(paALSA, "ALSA");
  fake->addDevice({"x", 0});
  PaStreamParameters p{};
  p.device = 0;
  p.channelCount = 1;
  p.sampleFormat = paFloat32;
  w.isFormatSupported(&p, nullptr);
  EXPECT_EQ(fake->lastFormatRate.load(), 192000.0);
}

TEST_F(PortaudioWrapperTest, FailingInitialisationReportsAndGivesEmptyLists) {
  fake->initializeResult = paInternalError;
  fake->addHostApi(paALSA, "ALSA");
  fake->addDevice({"x", 0});
  PortaudioWrapper& w = start();
  EXPECT_TRUE(w.buildSoundcardList(1).empty());
  EXPECT_EQ(w.defaultInputDevice(), -1);
  tc.drainLog();
  const auto& log = *tc.log;
  const int failed = log.indexOf("Failed to initialize portaudio:");
  const int cannot = log.indexOf("Cannot list audio devices...");
  const int unknown = log.indexOf("Unknown audio device -1");
  EXPECT_EQ(log.levelOf("Failed to initialize portaudio:"), TessaLogger::kCritical);
  EXPECT_EQ(log.levelOf("Cannot list audio devices..."), TessaLogger::kWarning);
  EXPECT_GE(failed, 0);
  EXPECT_GT(cannot, failed);
  EXPECT_GT(unknown, cannot);
  const auto messages = tc.messages.texts();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_NE(messages[0].find("Failed to initialize portaudio:"), std::string::npos);
  EXPECT_NE(messages[1].find("Cannot list audio devices..."), std::string::npos);
  // Nothing was initialised, so nothing is terminated.
  w.stop();
  EXPECT_EQ(fake->terminateCount.load(), 0);
}

TEST_F(PortaudioWrapperTest, SecondStartIsRefusedAndStopReleasesEveryone) {
  PortaudioWrapper& w = start();
  w.start(tc.config.get());
  ASSERT_TRUE(tc.log->waitFor("Starting portaudiowrapper, but already started!"));
  EXPECT_EQ(tc.log->levelOf("Starting portaudiowrapper"), TessaLogger::kCritical);
  // Answered by the one command thread, which initialised the library first.
  EXPECT_EQ(w.getDeviceCount(), 0);
  EXPECT_EQ(fake->initializeCount.load(), 1);
  w.stop();
  EXPECT_EQ(fake->terminateCount.load(), 1);
  // After stop: answers at once, never waits.
  EXPECT_EQ(w.getDeviceCount(), paNotInitialized);
  EXPECT_EQ(w.getDeviceInfo(0), nullptr);
  EXPECT_EQ(w.startStream(nullptr), paNotInitialized);
}

TEST(PortaudioWrapperConcurrency, StopWithRequestersInFlightAlwaysReturns) {
  TestConfig tc;
  auto fake = std::make_shared<FakePortaudioBackend>();
  for (int round = 0; round < 200; ++round) {
    PortaudioWrapper w(fake);
    w.start(tc.config.get());
    std::atomic<bool> go{true};
    std::thread requester([&] {
      while (go.load()) (void)w.getDeviceCount();
    });
    if (round % 2) std::this_thread::yield();
    w.stop();
    go = false;
    requester.join();
  }
  EXPECT_EQ(fake->initializeCount.load(), fake->terminateCount.load());
}

// Polls a condition for up to 20 s (a hang guard, not a speed check).
// A library that never answers its initialisation: every request gives up
// after the answer limit, the first reports the stall once, later ones return
// at once, and stop leaves the held thread behind instead of waiting for it.
TEST_F(PortaudioWrapperTest, HeldInitialisationNeverHoldsTheCallers) {
  PortaudioWrapper& w = startHeld();
  EXPECT_EQ(w.getDeviceCount(), paTimedOut);
  EXPECT_TRUE(w.isStalled());
  EXPECT_TRUE(w.buildSoundcardList(1).empty());
  EXPECT_EQ(w.defaultInputDevice(), -1);
  PaStream* stream = nullptr;
  EXPECT_EQ(w.openStream(&stream, nullptr, nullptr, 192000.0, 480, nullptr), paTimedOut);
  EXPECT_EQ(stream, nullptr);
  w.stop();
  EXPECT_TRUE(w.leftBehind());
  EXPECT_FALSE(w.commandThreadEnded());
  EXPECT_EQ(w.getDeviceCount(), paNotInitialized);
  tc.drainLog();
  EXPECT_EQ(tc.log->levelOf("Sound system not responding"), TessaLogger::kError);
  EXPECT_EQ(tc.messages.count("Sound system not responding"), 1);
  // Let go, the thread ends by itself and balances the library's calls.
  fake->holdInitialize = false;
  ASSERT_TRUE(eventually([&] { return w.commandThreadEnded(); }));
  EXPECT_EQ(fake->initializeCount.load(), fake->terminateCount.load());
  EXPECT_EQ(fake->openCount.load(), 0);
}

// A start while the thread left behind is still held in the library starts no
// second command thread beside it (they would share the request slot and the
// library); once that thread has ended, a start runs the wrapper again.
TEST_F(PortaudioWrapperTest, NoSecondCommandThreadBesideOneLeftBehind) {
  PortaudioWrapper& w = startHeld();
  EXPECT_EQ(w.getDeviceCount(), paTimedOut);
  w.stop();
  ASSERT_TRUE(w.leftBehind());
  w.start(tc.config.get());
  EXPECT_FALSE(w.isRunning());
  EXPECT_EQ(w.getDeviceCount(), paNotInitialized);
  tc.drainLog();
  EXPECT_EQ(tc.log->count("Sound system not responding, not started again"), 1);
  fake->holdInitialize = false;
  ASSERT_TRUE(eventually([&] { return w.commandThreadEnded(); }));
  EXPECT_EQ(fake->initializeCount.load(), 1);  // the held thread's only
  w.start(tc.config.get());
  EXPECT_TRUE(w.isRunning());
  EXPECT_EQ(w.getDeviceCount(), 1);
  w.stop();
  EXPECT_TRUE(w.commandThreadEnded());
  EXPECT_EQ(fake->initializeCount.load(), 2);
  EXPECT_EQ(fake->initializeCount.load(), fake->terminateCount.load());
}

// A library that answers late: requests fail at once while it is held, and
// are answered again once it returns; a stream it opened for a caller that
// gave up is closed, since nobody holds its handle.
TEST_F(PortaudioWrapperTest, LateAnswersAreDiscardedAndTheWrapperRecovers) {
  fake->addHostApi(paALSA, "ALSA");
  fake->addDevice({"x", 0});
  wrapper = std::make_unique<PortaudioWrapper>(fake, 0.2);
  PortaudioWrapper& w = *wrapper;
  w.start(tc.config.get());
  ASSERT_EQ(w.getDeviceCount(), 1);
  fake->holdOpen = true;
  PaStreamParameters input{};
  input.device = 0;
  input.channelCount = 1;
  input.sampleFormat = paFloat32;
  PaStream* stream = nullptr;
  EXPECT_EQ(w.openStream(&stream, &input, nullptr, 192000.0, 480, nullptr), paTimedOut);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(w.getDeviceCount(), paTimedOut);
  fake->holdOpen = false;
  ASSERT_TRUE(eventually([&] { return !w.isStalled(); }));
  EXPECT_EQ(fake->closeCount.load(), 1);
  EXPECT_EQ(fake->lastOpenedDevice.load(), 0);  // read from the request's own copy
  EXPECT_EQ(w.getDeviceCount(), 1);
  EXPECT_EQ(w.openStream(&stream, &input, nullptr, 192000.0, 480, nullptr), paNoError);
  EXPECT_NE(stream, nullptr);
  EXPECT_EQ(w.closeStream(stream), paNoError);
  w.stop();
  EXPECT_FALSE(w.leftBehind());
}

TEST_F(PortaudioWrapperTest, ReinitialiseTerminatesFirstAndKeepsTheBalance) {
  PortaudioWrapper& w = start();
  w.reinitialize();
  w.reinitialize();
  w.stop();
  const std::vector<std::string> expected = {"initialize", "terminate", "initialize", "terminate", "initialize",
                                             "terminate"};
  EXPECT_EQ(fake->calls(), expected);
}

TEST_F(PortaudioWrapperTest, ListsSkipLegacyHostApisWhileOthersExist) {
  fake->addHostApi(paMME, "MME");
  fake->addHostApi(paALSA, "ALSA");
  fake->addDevice({"Speakers", 0, 1, 0});
  fake->addDevice({"hw in", 1, 2, 0});
  fake->addDevice({"playback only", 1, 0, 2});
  fake->addDevice({"odd rate", 1, 1, 0, 48000.0, false});
  fake->addDevice({"no api", 7});
  fake->defaultInput = 0;  // legacy while others exist: rejected
  PortaudioWrapper& w = start();
  EXPECT_EQ(names(w.buildSoundcardList(1)), std::vector<std::string>{"hw in (ALSA)"});
  EXPECT_EQ(names(w.buildSoundcardList(0)), std::vector<std::string>{"playback only (ALSA)"});
  EXPECT_EQ(w.defaultInputDevice(), 1);
  tc.drainLog();
  EXPECT_GE(tc.log->count("Unknown host api 7 for device 4"), 1);
}

TEST_F(PortaudioWrapperTest, LegacyDevicesAreListedWhenAlone) {
  fake->addHostApi(paMME, "MME");
  fake->addHostApi(paDirectSound, "Windows DirectSound");
  fake->addDevice({"Mic", 0});
  fake->addDevice({"Mic", 1});
  PortaudioWrapper& w = start();
  EXPECT_EQ(names(w.buildSoundcardList(1)), (std::vector<std::string>{"Mic (MME)", "Mic (Windows DirectSound)"}));
  EXPECT_EQ(w.defaultInputDevice(), 0);
}

TEST(SortSoundcardList, OrdersByMarkersAndPrecedence) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::string name30(30, 'a');  // precedence byte lies behind the terminator
  const std::string name31 = std::string(24, 'b') + " (MME)";  // 31 characters: byte 31 replaces the terminator
  const Case cases[] = {
      {{"Line (MME)", "Line (WASAPI)"}, {"Line (WASAPI)", "Line (MME)"}},
      {{"Line (DirectSound)", "Line (MME)", "Line (Kernel Streaming)", "Line (WASAPI)"},
       {"Line (WASAPI)", "Line (Kernel Streaming)", "Line (MME)", "Line (DirectSound)"}},
      {{"Alpha", "Microsoft Sound Mapper"}, {"Microsoft Sound Mapper", "Alpha"}},
      {{"Stream (via VLC) x", "Zed"}, {"Zed", "Stream (via VLC) x"}},
      {{"Dev (x)", "Dev ()"}, {"Dev (x)", "Dev ()"}},
      {{"same", "same"}, {"same", "same"}},
      {{}, {}},
      {{"one"}, {"one"}},
      {{name30 + "b", name30 + "a"}, {name30 + "a", name30 + "b"}},
      // Texts equal in their first 31 characters: the precedence byte decides
      // before the rest (here the MME text's 32nd character would sort it first).
      {{std::string(24, 'c') + " (MME) z", std::string(24, 'c') + " (WASAPI) y"},
       {std::string(24, 'c') + " (WASAPI) y", std::string(24, 'c') + " (MME) z"}},
      {{name31, std::string(24, 'b') + " (MME)x"}, {name31, std::string(24, 'b') + " (MME)x"}},
  };
  for (const Case& c : cases) {
    std::vector<SoundcardListEntry> entries;
    for (size_t i = 0; i < c.in.size(); ++i) entries.push_back({static_cast<int>(i), c.in[i], c.in[i]});
    sortSoundcardList(entries.data(), static_cast<int>(entries.size()));
    std::vector<std::string> got;
    for (auto& e : entries) got.push_back(e.longText);
    EXPECT_EQ(got, c.out);
  }
  // Equal keys keep their device order.
  std::vector<SoundcardListEntry> twins = {{4, "x", "x"}, {2, "x", "x"}};
  sortSoundcardList(twins.data(), 2);
  EXPECT_EQ(twins[0].deviceIndex, 4);
}

}  // namespace
