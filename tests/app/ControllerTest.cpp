/*
 * Tests the standalone encoder controller's control thread, using sources that only record start,
 * stop and destruction into a mutex-guarded log. The fixture wires a recording sink into the
 * logger and a fake audio backend into the wrapper, and make constructs and starts a controller.
 * Tests then toggle enabling and wait on log counts, because the control thread acts
 * asynchronously. Further tests cover FFT setups shared across controllers, a join attempted from
 * the control thread, and a soundcard supervisor giving up.
 */
#include "app/TessarynController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/FakePortaudioBackend.h"
#include "audio/PortaudioWrapper.h"
#include "audio/SoundcardAudioSource.h"
#include "platform/RealFft.h"
#include "settings/SettingsTestSupport.h"
#include "support/Eventually.h"

namespace {

// What happened to the recording sources, in order.
struct EventLog {
  // Called from the control thread and from source destructors while the test thread reads, so
  // every access takes the lock.
  void add(const std::string& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
  // Returns a copy made under the lock, so callers can compare it while events keep arriving.
  std::vector<std::string> snapshot() {
    const std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  // Polls every 10 ms for up to 2000 tries, then returns false instead of hanging.
  bool waitForCount(size_t n) {
    for (int i = 0; i < 2000; ++i) {  // 20 s: only a hang guard
      if (snapshot().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

// Carries no audio: each hook appends one word, so the log shows the order in which the controller
// drives the source.
class RecordingSource final : public AudioSource {
 public:
  RecordingSource(TessarynInstanceConfig* config, EventLog& log) : AudioSource(nullptr, config), log(log) {}
  ~RecordingSource() override { log.add("delete"); }
  void start() override { log.add("start"); }
  void stop() override { log.add("stop"); }
  EventLog& log;
};

struct ControllerFixture : ::testing::Test {
  ControllerFixture() {
    sink = std::make_shared<RecordingSink>();
    config.logger.addSink(sink);
    config.logger.setEnabled(true);
  }
  // The logger is stopped in the destructor body, before any member is destroyed.
  ~ControllerFixture() override { config.logger.stop(); }

  std::unique_ptr<TessarynStandaloneEncoderController> make() {
    auto controller = std::make_unique<TessarynStandaloneEncoderController>(&config, wrapper);
    controller->start();
    return controller;
  }
  // A fixed pause, used where the test checks that nothing more happens.
  void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

  TessarynInstanceConfig config;
  std::shared_ptr<RecordingSink> sink;
  PortaudioWrapper wrapper{std::make_shared<FakePortaudioBackend>()};
  EventLog log;
};

}  // namespace

TEST_F(ControllerFixture, EnableWithoutSourceThenWithOne) {
  auto controller = make();
  EXPECT_EQ(config.standaloneController, controller.get());
  EXPECT_TRUE(sink->waitFor("Starting Tessaryn 4.1.2 / build 0e66c97f"));
  controller->setEnabled(true);
  EXPECT_TRUE(sink->waitFor("Attempt to enable Tessaryn without setting source mode!"));
  controller->installSource(std::make_unique<RecordingSource>(&config, log));
  controller->setEnabled(false);
  ASSERT_TRUE(log.waitForCount(1));  // the control thread has seen the false
  controller->setEnabled(true);
  ASSERT_TRUE(log.waitForCount(2));
  // The failed enable still counts as "on": the false stops, the true starts.
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"stop", "start"}));
  // Destroying the controller clears the config's pointer back to it.
  controller.reset();
  EXPECT_EQ(config.standaloneController, nullptr);
}

TEST_F(ControllerFixture, EdgesOnlyAndStopWhileWaiting) {
  auto controller = make();
  controller->installSource(std::make_unique<RecordingSource>(&config, log));
  controller->setEnabled(true);
  // A second true with no false in between is not an edge, so only one start is logged.
  controller->setEnabled(true);
  ASSERT_TRUE(log.waitForCount(1));
  settle();
  EXPECT_EQ(log.snapshot(), std::vector<std::string>{"start"});

  // The control thread is stopped and joined first, so the log must keep its single start.
  controller->requestStop();
  controller->joinThread();
  EXPECT_FALSE(controller->thread.joinable());
  controller->setEnabled(false);  // nobody acts on it any more
  settle();
  EXPECT_EQ(log.snapshot(), std::vector<std::string>{"start"});
}

TEST_F(ControllerFixture, DestructionWhileStreamingJoinsThenStopsThenDeletes) {
  auto controller = make();
  controller->installSource(std::make_unique<RecordingSource>(&config, log));
  controller->setEnabled(true);
  ASSERT_TRUE(log.waitForCount(1));
  // The reset returns only after stop and delete are both logged, in that order.
  controller.reset();
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"start", "stop", "delete"}));
}

TEST_F(ControllerFixture, FftSetupsLiveFromTheFirstControllerToTheLast) {
  // The setups exist only while at least one controller is alive, and the live count starts at
  // zero.
  ASSERT_EQ(TessarynStandaloneController::instanceCount(), 0);
  EXPECT_EQ(RealFft::setup(12), nullptr);
  auto first = make();
  const RealFftSetup* built = RealFft::setup(12);
  ASSERT_NE(built, nullptr);
  for (int order = 1; order <= 16; ++order) EXPECT_NE(RealFft::setup(order), nullptr) << order;
  auto second = make();
  EXPECT_EQ(RealFft::setup(12), built);  // not built again
  EXPECT_EQ(TessarynStandaloneController::instanceCount(), 2);
  // Removing one of two controllers keeps the same setup, and removing the last frees it.
  first.reset();
  EXPECT_EQ(RealFft::setup(12), built);
  second.reset();
  EXPECT_EQ(RealFft::setup(12), nullptr);
  // Both lines come through the logger thread; the limit only ends a hang.
  eventually([&] { return sink->count("Starting Tessaryn 4.1.2 / build 0e66c97f") >= 2; });
  EXPECT_EQ(sink->count("Starting Tessaryn 4.1.2 / build 0e66c97f"), 2);
}

TEST_F(ControllerFixture, JoinFromTheControlThreadItselfIsLogged) {
  auto controller = make();
  // A source whose start tries to join its own control thread.
  class JoiningSource final : public AudioSource {
   public:
    JoiningSource(TessarynInstanceConfig* config, TessarynStandaloneController& c) : AudioSource(nullptr, config), c(c) {}
    void start() override { c.joinThread(); }
    void stop() override {}
    TessarynStandaloneController& c;
  };
  // Its start runs on the control thread, so the join there fails and is logged as such.
  controller->installSource(std::make_unique<JoiningSource>(&config, *controller));
  controller->setEnabled(true);
  EXPECT_TRUE(sink->waitFor("Failed to join thread: "));
}

// Every open of device 9 fails. With exitOnFailure set, the supervisor logs its exit line and then
// stops the controller.
TEST(ControllerSoundcard, SupervisorGivingUpStopsTheControlThread) {
  TessarynInstanceConfig config;
  auto sink = std::make_shared<RecordingSink>();
  config.logger.addSink(sink);
  config.logger.setEnabled(true);
  auto backend = std::make_shared<FakePortaudioBackend>();
  backend->addHostApi(paALSA, "ALSA");
  backend->addDevice({"alsa in", 0});
  PortaudioWrapper wrapper(backend);
  wrapper.start(&config);
  {
    TessarynStandaloneEncoderController controller(&config, wrapper);
    controller.start();
    // Device 9 does not exist: every open of the series fails.
    auto source = std::make_unique<SoundcardAudioSource>(&controller.sender, 9, &config, wrapper);
    source->exitOnFailure = true;
    controller.installSource(std::move(source));
    controller.setEnabled(true);
    bool exited = false;
    // Waits up to four times in a row, since the series of failed opens can outlast one wait.
    for (int i = 0; i < 4 && !exited; ++i) exited = sink->waitFor("Exiting Tessaryn because soundcard failed to open...");
    EXPECT_TRUE(exited);
    // The supervisor asks for the stop just after it logs the line.
    EXPECT_TRUE(eventually([&] { return !controller.running.load(); }));
  }
  // The wrapper and logger are stopped only after the controller's scope has ended.
  wrapper.stop();
  config.logger.stop();
}
