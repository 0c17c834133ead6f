#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "support/AudioTestSupport.h"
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
    // Idle: the encode thread drains to below one block and waits.
    for (int i = 0; i < 500 && source->inputBuffer.available() >= source->blockFrames(); ++i)
      std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(5ms);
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
      source->setBlockHandler([&](const DemodulatedFrame*, uint32_t) {
        inHandler = true;
        std::this_thread::sleep_for(2ms);
      });
    }
    const int pushes = cycle % 3;  // 0: caught waiting; 1: reading; 2: in the handler
    for (int i = 0; i < pushes * 4; ++i) source->pushFrames(frames.data(), 3072);
    if (cycle % 3 == 2)
      for (int i = 0; i < 200 && !inHandler.load(); ++i) std::this_thread::sleep_for(1ms);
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
