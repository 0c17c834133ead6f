// Worker start and stop of the current encoders in every state (label "concurrency"; the
// CTest time-out is the guard against a stop that never reaches the worker).

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/Rarerud.h"
#include "codec/RarerudTestSupport.h"

namespace {

using RarerudTest::LoggedConfig;

// The state letter of the process's thread named `name` ('S' sleeping, 'R' running), or 0.
char threadState(const char* name) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  char state = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream commFile(base + "/comm");
    std::string comm;
    std::getline(commFile, comm);
    if (comm != name) continue;
    std::ifstream statFile(base + "/stat");
    std::string stat;
    std::getline(statFile, stat);
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size()) state = stat[close + 2];
  }
  closedir(tasks);
  return state;
}

// The limit only ends a hang: a starved worker may take long to reach its wait.
void waitUntilWorkerSleeps() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (threadState("enc-worker") != 'S' && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ASSERT_EQ(threadState("enc-worker"), 'S');
}

template <typename Encoder>
void stressCycles(TessarynInstanceConfig* config, int cycles) {
  std::vector<float> samples(3 * 4096, 0.1f);
  std::vector<int32_t> indices(3 * 4096, 0);
  for (int i = 0; i < cycles; ++i) {
    auto encoder = std::make_unique<Encoder>(config);
    switch (i % 3) {
      case 0: // before the worker's first wait, most of the time
        break;
      case 1: // waiting for a block, most of the time
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        break;
      default: { // right after a block
        float energy = 0.0f;
        uint32_t coded = 0;
        (void)encoder->encodeBlock(samples.data(), indices.data(), static_cast<uint32_t>(i % 5), energy, coded);
        break;
      }
    }
    encoder.reset(); // must return in every state
  }
}

TEST(RarerudLifecycle, StopReachesTheWorkerInAnyState) {
  LoggedConfig config(false);
  // 10000 cycles in all, each state about a third of them in both precisions.
  stressCycles<Rarerud<double, 0>>(config.get(), 5000);
  stressCycles<Rarerud<float, 4>>(config.get(), 5000);
  EXPECT_NE(threadState("enc-worker"), 'S');
}

// "Rarerud worker thread stopped" comes only from a stop that the worker notices at its loop
// test (at the end of a block, or before its first wait), never from a stop while it waits.
TEST(RarerudLifecycle, StopLineOnlyWhenNoticedAtTheLoopTest) {
  LoggedConfig waiting;
  for (int i = 0; i < 3; ++i) {
    Rarerud<double, 0> encoder(waiting.get());
    waitUntilWorkerSleeps();
  }
  const auto waitingLines = waiting.stopAndTakeLines();
  EXPECT_EQ(waiting.count(waitingLines, TessaLogger::kTrace, "Starting encoder worker thread"), 3);
  EXPECT_EQ(waiting.count(waitingLines, TessaLogger::kTrace, "Rarerud worker thread stopped"), 0);

  // A block on the worker, stopped while it codes: the worker is held inside the block until
  // the stop has cleared its flag, so it notices the stop at its loop test, however long
  // either thread is held up.
  static std::atomic<bool> inBlock;
  inBlock = false;
  LoggedConfig coding;
  auto encoder = std::make_unique<Rarerud<double, 0>>(coding.get());
  uint8_t slots[36] = {};
  encoder->resetState(slots);
  encoder->workerCount = 4096;
  encoder->workerBlockHook = [](Rarerud<double, 0>& worker) {
    inBlock = true;
    while (worker.workerRunning.load()) std::this_thread::yield();
  };
  encoder->blockReady.release(1);
  while (!inBlock.load()) std::this_thread::yield();
  encoder.reset();
  const auto codingLines = coding.stopAndTakeLines();
  EXPECT_EQ(coding.count(codingLines, TessaLogger::kTrace, "Starting encoder worker thread"), 1);
  EXPECT_EQ(coding.count(codingLines, TessaLogger::kTrace, "Rarerud worker thread stopped"), 1);
}

TEST(RarerudLifecycle, AffinityMaskBindsTheWorkerOnly) {
  LoggedConfig config(false);
  config.get()->cpuAffinityMask = 1;
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  Rarerud<float, 4> encoder(config.get());
  waitUntilWorkerSleeps();
  cpu_set_t worker;
  CPU_ZERO(&worker);
  ASSERT_EQ(pthread_getaffinity_np(encoder.worker.native_handle(), sizeof worker, &worker), 0);
  EXPECT_EQ(CPU_COUNT(&worker), 1);
  EXPECT_TRUE(CPU_ISSET(0, &worker));
  cpu_set_t after;
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

} // namespace
