#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "support/AudioTestSupport.h"
#include "support/Eventually.h"
#include "audio/AudioSource.h"
#include "audio/DemodulatingAudioSource.h"

namespace {

using namespace std::chrono_literals;

class PlainSource final : public AudioSource {
 public:
  using AudioSource::AudioSource;
  void start() override {}
  void stop() override {}
};

class TestDemodulatingSource final : public DemodulatingAudioSource {
 public:
  using DemodulatingAudioSource::DemodulatingAudioSource;
  void start() override {}
  void stop() override {}
};

TEST(AudioSourceConcurrency, ForcedOverflowsKeepTheSemaphoreEqualToTheFill) {
  TestConfig tc;
  auto source = std::make_unique<PlainSource>(nullptr, tc.config.get());
  std::atomic<bool> slow{false};
  const ScopedBlockHandler handler(*source, [&](const DemodulatedFrame*, uint32_t) {
    if (slow.load()) std::this_thread::sleep_for(200us);
  });
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed=" + std::to_string(seed));
  std::mt19937 rng(seed);
  std::vector<DemodulatedFrame> frames(3072);
  for (int round = 0; round < 40; ++round) {
    slow = (round % 2) == 0;
    // Push hard enough to overflow now and then, while blocks are read.
    for (int i = 0; i < 100; ++i) {
      source->pushFrames(frames.data(), 1 + rng() % 3072);
      if (rng() % 8 == 0) source->resetInput();
    }
    // Idle: the encode thread drains to below one block and waits. With less
    // than a block left it can hold no grant, so the count is settled: a grant
    // taken and not yet spent would leave a block more in the ring.
    ASSERT_TRUE(eventually([&] { return source->inputBuffer.available() < source->blockFrames(); })) << round;
    ASSERT_EQ(static_cast<uint64_t>(source->encodeSemaphore.count()), source->inputBuffer.available()) << round;
  }
}

TEST(AudioSourceConcurrency, DestructionNeverDetachesTheEncodeThread) {
  TestConfig tc;
  tc.config->encoderSettings.streamVersion = 3;
  std::vector<DemodulatedFrame> frames(3072);
  for (int cycle = 0; cycle < 60; ++cycle) {
    auto source = std::make_unique<PlainSource>(nullptr, tc.config.get());
    std::atomic<bool> inHandler{false};
    if (cycle % 3 == 2) {
      // Held in its first block until the destructor clears `running`: the
      // stop is certain to find the thread inside the handler.
      const AudioSource* held = source.get();
      source->setBlockHandler([&inHandler, held](const DemodulatedFrame*, uint32_t) {
        inHandler = true;
        while (held->running.load()) std::this_thread::sleep_for(1ms);
      });
    }
    const int pushes = cycle % 3;  // 0: caught waiting; 1: reading; 2: in the handler
    for (int i = 0; i < pushes * 4; ++i) source->pushFrames(frames.data(), 3072);
    if (cycle % 3 == 2) {
      ASSERT_TRUE(eventually([&] { return inHandler.load(); })) << cycle;
    }
    source.reset();  // joins; a detached thread would outlive the source
  }
  tc.drainLog();
  EXPECT_EQ(tc.log->count("Encode thread has not stopped"), 0);
}

TEST(AudioSourceConcurrency, DemodulatorWorkerStopsWhileWaitingOrWorking) {
  TestConfig tc;
  std::vector<float> chunk(1024, 0.5f);
  for (int cycle = 0; cycle < 60; ++cycle) {
    auto source = std::make_unique<TestDemodulatingSource>(nullptr, tc.config.get());
    for (int i = 0; i < cycle % 8; ++i) source->pushInput(chunk.data(), 1024);
    if (cycle % 2) std::this_thread::yield();
    source.reset();
  }
  SUCCEED();
}

}  // namespace
