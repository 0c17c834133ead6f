/*
 * Drives SoundcardAudioSource against a FakePortaudioBackend wrapped in a started
 * PortaudioWrapper, and checks its stream supervision through logged lines, posted messages and
 * counters the fake records. The fixture registers three host APIs with one input device on each,
 * at indices 0 (ALSA), 1 (MME, default rate 48000) and 2 (JACK), and shortens the supervisor wait
 * and watchdog so cycles finish quickly. Tests cover open attempts in series of four followed by
 * terminate and initialize of the library, finding a configured card by name when indices move,
 * watchdog and library-ended reopens, failing start and close, retargeting with changeSoundcard,
 * and stop or destruction with no callback after close.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/AudioTestSupport.h"
#include "FakePortaudioBackend.h"
#include "audio/PortaudioWrapper.h"
#include "audio/SoundcardAudioSource.h"
#include "support/Eventually.h"

namespace {

using namespace std::chrono_literals;

class SoundcardStreamTest : public ::testing::Test {
 protected:
  SoundcardStreamTest() {
    fake = std::make_shared<FakePortaudioBackend>();
    fake->addHostApi(paALSA, "ALSA");
    fake->addHostApi(paMME, "MME");
    fake->addHostApi(paJACK, "JACK Audio Connection Kit");
    fake->addDevice({"alsa in", 0});
    fake->addDevice({"mme in", 1, 1, 0, 48000.0});
    fake->addDevice({"jack in", 2});
    // A 0.05 s supervisor wait and a 0.4 s watchdog let a series of failed attempts and a watchdog
    // reopen complete within a test's waits.
    settings().supervisorWaitSeconds = 0.05f;
    settings().watchdogSeconds = 0.4f;
    wrapper = std::make_unique<PortaudioWrapper>(fake);
    wrapper->start(tc.config.get());
  }
  ~SoundcardStreamTest() override {
    // The source is destroyed first so its stream is stopped and closed while the wrapper and
    // backend are still running.
    source.reset();
    wrapper->stop();
  }
  EncoderSettings& settings() { return tc.config->encoderSettings; }
  SoundcardAudioSource& make(int device) {
    // changeSoundcard creates the source on first use and retargets it afterwards; the cast relies
    // on it having produced a soundcard source.
    changeSoundcard(source, nullptr, tc.config.get(), device, *wrapper);
    return static_cast<SoundcardAudioSource&>(*source);
  }

  TestConfig tc;
  std::shared_ptr<FakePortaudioBackend> fake;
  std::unique_ptr<PortaudioWrapper> wrapper;
  std::unique_ptr<AudioSource> source;
};

// Index 7 does not exist, so each attempt fails; a series of four ends at critical level,
// re-initialisation follows at info level, and a fresh series starts again from attempt #1.
TEST_F(SoundcardStreamTest, MissingDeviceFailsASeriesThenReinitialisesAndStartsAgain) {
  SoundcardAudioSource& s = make(7);
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Failed to open soundcard - attempt #1", 2));
  s.stop();
  tc.drainLog();
  const auto& log = *tc.log;
  EXPECT_GE(log.count("Invalid sound device requested - device not found"), 4);
  EXPECT_EQ(log.levelOf("Invalid device index for input: 7"), TessaLogger::kCritical);
  int at = 0;
  for (int n = 1; n <= 4; ++n) {
    at = log.indexOf("Failed to open soundcard - attempt #" + std::to_string(n), at);
    ASSERT_GE(at, 0) << n;
  }
  const int failed = log.indexOf("Failed to open soundcard after 4 attempts", at);
  ASSERT_GT(failed, at);
  EXPECT_EQ(log.levelOf("Failed to open soundcard after 4 attempts"), TessaLogger::kCritical);
  const int reinit = log.indexOf("Attempting to re-initialize soundcards", failed);
  ASSERT_GT(reinit, failed);
  EXPECT_EQ(log.levelOf("Attempting to re-initialize soundcards"), TessaLogger::kInfo);
  EXPECT_GT(log.indexOf("Failed to open soundcard - attempt #1", reinit), reinit);
  EXPECT_GE(tc.messages.count("Failed to open soundcard after 4 attempts"), 1);
  EXPECT_GE(tc.messages.count("Attempting to re-initialize soundcards"), 1);
  // Terminate before initialise, never nested.
  const auto calls = fake->calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "initialize");
  // Any initialize after the first must come straight after a terminate, so the library is never
  // initialised twice without being released.
  for (size_t i = 1; i < calls.size(); ++i)
    if (calls[i] == "initialize") {
      EXPECT_EQ(calls[i - 1], "terminate") << i;
    }
}

TEST_F(SoundcardStreamTest, ConfiguredCardIsFoundByNameWhereverTheListPutsIt) {
  constexpr char kMissing[] = "Sound card \"jack in (JACK Audio Connection Kit)\" not found - waiting for it";
  // The configured name is the device name followed by its host API name in parentheses; it is
  // matched by name, not by the index passed to make.
  settings().writeText(EncoderSettings::kInputDeviceName, "jack in (JACK Audio Connection Kit)");
  SoundcardAudioSource& s = make(2);
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card"));
  EXPECT_EQ(fake->lastOpenedDevice.load(), 2);

  // Another card takes the old index; the configured one moves to 3.
  fake->replaceDevices({{"alsa in", 0}, {"mme in", 1, 1, 0, 48000.0}, {"usb in", 0}, {"jack in", 2}});
  fake->endStreamOnItsOwn();
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card", 2));
  // After the list changes, the reopen looks the name up again and opens index 3, not the stale
  // index 2.
  EXPECT_EQ(fake->lastOpenedDevice.load(), 3);

  // Gone: reported once while the series fail and the library is initialised again.
  fake->replaceDevices({{"alsa in", 0}, {"usb in", 0}});
  fake->endStreamOnItsOwn();
  ASSERT_TRUE(tc.log->waitFor("Attempting to re-initialize soundcards", 2));
  // While the card is missing, the not-found line appears once however many attempts fail, and no
  // invalid-index line is logged.
  EXPECT_EQ(tc.log->count(kMissing), 1);
  EXPECT_EQ(tc.log->count("Invalid device index"), 0);
  const int opens = fake->openCount.load();

  // Back at yet another index: opened at the next attempt.
  fake->replaceDevices({{"jack in", 2}, {"alsa in", 0}});
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card", 3));
  EXPECT_EQ(fake->lastOpenedDevice.load(), 0);
  // No open is attempted while the name is absent, so reappearing at index 0 costs exactly one
  // more open.
  EXPECT_EQ(fake->openCount.load(), opens + 1);
  s.stop();
}

TEST_F(SoundcardStreamTest, SuccessAtTheThirdAttemptIsReportedOneCycleLater) {
  // The watchdog counts from the source's construction until the first buffer;
  // at the fixture's 0.4 s a slow machine lets it reopen the fresh stream,
  // which the count below would take for a fourth attempt.
  settings().watchdogSeconds = 60.0f;
  // The fake fails the first two opens, so the third attempt succeeds and exactly two stream
  // failures are logged.
  fake->openFailuresLeft = 2;
  SoundcardAudioSource& s = make(0);
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card in 3 attempts"));
  EXPECT_EQ(tc.log->count("Failed to open soundcard stream"), 2);
  // A device on ALSA is opened with 4096 frames per buffer; the MME and JACK tests expect 0.
  EXPECT_EQ(fake->lastFramesPerBuffer.load(), 4096u);  // ALSA
  EXPECT_TRUE(tc.log->waitFor("Opening input device #0 (\"alsa in\" @ ALSA)"));
  s.stop();
  EXPECT_TRUE(tc.log->waitFor("Soundcard callback loop stopped"));
}

TEST_F(SoundcardStreamTest, SilentStreamTripsTheWatchdogAndIsReopened) {
  // With no buffers delivered, the watchdog fires after 0.4 s at critical level, the stream is
  // closed and a new open follows.
  fake->deliver = false;
  SoundcardAudioSource& s = make(2);
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Audio callback watchdog timeout. No data flow detected for"));
  EXPECT_EQ(tc.log->levelOf("Audio callback watchdog timeout"), TessaLogger::kCritical);
  EXPECT_GE(tc.messages.count("Audio callback watchdog timeout"), 1);
  // The supervisor may have reopened already when the line is seen; the
  // stream stays silent, so every later watchdog reopens once more.
  const int opensBefore = fake->openCount.load();
  EXPECT_TRUE(tc.log->waitFor("Closing soundcard stream..."));
  EXPECT_TRUE(eventually([&] { return fake->openCount.load() > opensBefore; }));
  EXPECT_EQ(fake->lastFramesPerBuffer.load(), 0u);  // JACK: unspecified
  s.stop();
}

TEST_F(SoundcardStreamTest, StreamEndedByTheLibraryIsReopened) {
  SoundcardAudioSource& s = make(0);
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card"));
  ASSERT_TRUE([&] {
    return eventually([&] { return fake->buffersDelivered.load() > 0; });
  }());
  const int opens = fake->openCount.load();
  // The fake ends the stream without a stop; the supervisor notices and reopens once, and no
  // callback may arrive after the stream is closed.
  fake->endStreamOnItsOwn();
  ASSERT_TRUE(tc.log->waitFor("Soundcard callback stopped"));
  eventually([&] { return fake->openCount.load() != opens; });
  EXPECT_EQ(fake->openCount.load(), opens + 1);
  s.stop();
  EXPECT_FALSE(fake->callbackAfterClose.load());
}

TEST_F(SoundcardStreamTest, FailedStartKeepsTheStreamUntilTheNextCycleClosesIt) {
  fake->startResult = paInternalError;
  SoundcardAudioSource& s = make(0);
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Failed to start soundcard stream:", 2));
  ASSERT_TRUE(tc.log->waitFor("Closing soundcard stream..."));
  // The failed start is logged before the close, so the stream is kept until the following cycle
  // closes it and opens it again.
  EXPECT_LT(tc.log->indexOf("Failed to start soundcard stream:"), tc.log->indexOf("Closing soundcard stream..."));
  fake->startResult = paNoError;
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card"));
  s.stop();
}

TEST_F(SoundcardStreamTest, FailedCloseStillForgetsTheStream) {
  fake->closeResult = paInternalError;
  SoundcardAudioSource& s = make(0);
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card"));
  s.stop();
  tc.drainLog();
  EXPECT_EQ(tc.log->count("Failed to close soundcard output stream:"), 1);
  // Even when close reports an error, stop forgets the stream handle.
  EXPECT_EQ(s.paStream, nullptr);
}

TEST_F(SoundcardStreamTest, ChangeSoundcardRetargetsAStartedAndAStoppedStream) {
  SoundcardAudioSource& s = make(0);
  tc.drainLog();
  EXPECT_EQ(tc.log->count("Changing soundcard"), 0);  // first creation logs nothing
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card"));
  const int opens = fake->openCount.load();
  // A supervisor woken by the first retarget closes the old stream before it
  // reads the index; held there, it cannot open before the last retarget.
  fake->holdClose = true;
  for (int device : {1, 0, 2}) changeSoundcard(source, nullptr, tc.config.get(), device, *wrapper);
  fake->holdClose = false;
  ASSERT_TRUE(tc.log->waitFor("Opening input device #2"));
  // The line comes before the open: the open is done once it is reported.
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card", 2));
  std::this_thread::sleep_for(200ms);  // a reopen too many would show now
  EXPECT_EQ(fake->openCount.load(), opens + 1);  // one reopen, last index
  EXPECT_EQ(fake->lastOpenedDevice.load(), 2);
  // Each of the three retargets logs its own line although only one reopen follows; the first
  // creation logged none.
  EXPECT_EQ(tc.log->count("Changing soundcard to index"), 3);
  s.stop();
  changeSoundcard(source, nullptr, tc.config.get(), 0, *wrapper);
  std::this_thread::sleep_for(150ms);
  // On a stopped source a retarget only stores the index; the next start opens device 0.
  EXPECT_EQ(fake->lastOpenedDevice.load(), 2);  // stopped: only stored
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Opening input device #0", 2));
  s.stop();
}

TEST_F(SoundcardStreamTest, ExitOnFailureEndsSupervisionWithoutReinitialising) {
  SoundcardAudioSource& s = make(9);
  // With exitOnFailure the first failed series of four ends supervision: keepRunning is cleared,
  // nothing is re-initialised, and the library was initialised once.
  s.exitOnFailure = true;
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Soundcard callback loop stopped"));
  EXPECT_EQ(tc.log->levelOf("Exiting Tessaryn because soundcard failed to open..."), TessaLogger::kCritical);
  EXPECT_FALSE(s.keepRunning.load());
  EXPECT_EQ(tc.log->count("Attempting to re-initialize"), 0);
  EXPECT_EQ(fake->initializeCount.load(), 1);
  // A retarget restarts the supervision that gave up.
  s.exitOnFailure = false;
  changeSoundcard(source, nullptr, tc.config.get(), 0, *wrapper);
  EXPECT_TRUE(tc.log->waitFor("Successfully opened sound card"));
  s.stop();
}

TEST_F(SoundcardStreamTest, LegacyHostApiDeviceWarnsAboutApiAndRate) {
  SoundcardAudioSource& s = make(1);
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card"));
  s.stop();
  tc.drainLog();
  const int api = tc.log->indexOf("Using MME soundcard - This is NOT recommended");
  // The MME warning comes before the rate warning, which reports the 192000 Hz used against the
  // device's default of 48000 Hz.
  const int rate = tc.log->indexOf("Incorrect samplerate! Using 192000Hz, default samplerate is set to 48000Hz.");
  EXPECT_GE(api, 0);
  EXPECT_GT(rate, api);
  EXPECT_EQ(fake->lastFramesPerBuffer.load(), 0u);
}

TEST_F(SoundcardStreamTest, StartStopStartReopensAndStopDuringAWaitReturns) {
  // Stop must not wait for the interval: ten minutes, far past the bound below.
  settings().supervisorWaitSeconds = 600.0f;
  SoundcardAudioSource& s = make(0);
  for (int cycle = 0; cycle < 3; ++cycle) {
    s.start();
    ASSERT_TRUE(tc.log->waitFor("Opening input device #0", cycle + 1));
    std::this_thread::sleep_for(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    s.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s);
    ASSERT_TRUE(tc.log->waitFor("Soundcard callback loop stopped", cycle + 1));
    // After each stop reopenRequested is left set, and the next start opens device 0 again.
    EXPECT_TRUE(s.reopenRequested.load());
  }
  EXPECT_FALSE(fake->callbackAfterClose.load());
}

TEST_F(SoundcardStreamTest, DestroyingAStartedSourceStopsTheStreamFirst) {
  SoundcardAudioSource& s = make(0);
  s.start();
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card"));
  source.reset();
  tc.drainLog();
  EXPECT_EQ(tc.log->count("Soundcard callback loop stopped"), 1);
  EXPECT_FALSE(fake->callbackAfterClose.load());
  // Destroying a started source stops its loop once, and the last backend call is the close of its
  // stream.
  EXPECT_EQ(fake->calls().back(), "close");
}

TEST_F(SoundcardStreamTest, ChangeSoundcardRefusesASourceOfAnotherKind) {
  class OtherSource final : public AudioSource {
   public:
    using AudioSource::AudioSource;
    void start() override {}
    void stop() override {}
  };
  source.reset(new OtherSource(nullptr, tc.config.get()));
  // The source is another AudioSource kind, so the retarget is refused at critical level and the
  // source object is left in place.
  changeSoundcard(source, nullptr, tc.config.get(), 1, *wrapper);
  ASSERT_TRUE(tc.log->waitFor("Attempt to change audio source mode not allowed for soundcard audio source"));
  EXPECT_EQ(tc.log->levelOf("Attempt to change audio source mode"), TessaLogger::kCritical);
  EXPECT_NE(dynamic_cast<OtherSource*>(source.get()), nullptr);
}

}  // namespace
