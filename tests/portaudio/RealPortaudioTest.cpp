#include <gtest/gtest.h>

#include "platform/RealFft.h"
#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/AudioTestSupport.h"
#include "support/JackServer.h"
#include "support/MissingTool.h"
#include "audio/PortaudioWrapper.h"
#include "audio/RealPortaudioBackend.h"
#include "audio/SoundcardAudioSource.h"
#include "support/Eventually.h"
#include "support/LossReports.h"


namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Keeps the first `limit` samples slot 0 sees and the buffer sizes.
class CaptureHook final : public SampleHook {
 public:
  explicit CaptureHook(size_t limit) : limit(limit) { samples.reserve(limit); }
  void process(const float* data, int32_t count) override {
    std::lock_guard lock(mutex);
    sizes.push_back(count);
    for (int32_t i = 0; i < count && samples.size() < limit; ++i) samples.push_back(data[i]);
  }
  size_t limit;
  std::mutex mutex;
  std::vector<float> samples;
  std::vector<int32_t> sizes;
};

float sampleValue(uint32_t i) { return static_cast<float>(i) / 16777216.0f; }

std::string pcmBlock(const std::string& name, const std::string& slave, const fs::path& raw) {
  return "pcm." + name + " {\n    type file\n    slave.pcm \"" + slave + "\"\n    file \"/dev/null\"\n    infile \"" +
         raw.string() + "\"\n    format \"raw\"\n}\n";
}

// A fresh HOME with a raw file of float32 samples i / 2^24 and an .asoundrc.
class RealPortaudioTest : public ::testing::Test {
 protected:
  // The demodulator takes its transform set-ups from the process-wide table.
  static void SetUpTestSuite() { ASSERT_TRUE(RealFft::build()); }
  void prepare(double seconds, const std::string& asoundrc) {
    std::string pattern = (fs::temp_directory_path() / "tessaryn-pa-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home = pattern;
    raw = home / "mpx.raw";
    std::vector<float> data(static_cast<size_t>(seconds * 192000));
    for (uint32_t i = 0; i < data.size(); ++i) data[i] = sampleValue(i);
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size() * 4);
    std::ofstream(home / ".asoundrc") << asoundrc;
    setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    if (source) source.reset();
    if (wrapper) wrapper->stop();
    // A command thread left behind still uses the wrapper: a failed case
    // must not end in a use after free as well.
    if (wrapper && wrapper->leftBehind()) static_cast<void>(wrapper.release());
    jack.stop();
    std::error_code ignored;
    if (!home.empty()) fs::remove_all(home, ignored);
  }
  // These cases check what the real library does, not the answer limit: a
  // device scan that is merely slow (a loaded machine, a sanitizer build) must
  // not be given up on.
  void startWrapper() {
    wrapper = std::make_unique<PortaudioWrapper>(std::make_shared<RealPortaudioBackend>(),
                                                 15 * PortaudioWrapper::kDefaultAnswerLimitSeconds);
    wrapper->start(tc.config.get());
  }
  int findDevice(const std::string& longText) {
    for (const auto& entry : wrapper->buildSoundcardList(1))
      if (entry.longText == longText) return entry.deviceIndex;
    return -1;
  }

  TestConfig tc;
  fs::path home;
  fs::path raw;
  JackServer jack;
  std::unique_ptr<PortaudioWrapper> wrapper;
  std::unique_ptr<SoundcardAudioSource> source;
};

TEST_F(RealPortaudioTest, UnpacedFileDeviceDeliversTheFileBitForBit) {
  prepare(2.0, pcmBlock("mpxtest", "null", fs::path("/tmp/placeholder")));
  std::ofstream(home / ".asoundrc") << pcmBlock("mpxtest", "null", raw);
  auto hook = std::make_shared<CaptureHook>(188416);
  tc.config->sampleHooks[0] = hook;
  startWrapper();
  const int device = findDevice("mpxtest (ALSA)");
  ASSERT_GE(device, 0);
  source = std::make_unique<SoundcardAudioSource>(nullptr, device, tc.config.get(), *wrapper);
  source->start();
  // The flood of overflow lines may crowd the success report out of the
  // logger's queue; the opening line comes before it.
  ASSERT_TRUE(tc.log->waitFor("Opening input device #" + std::to_string(device) + " (\"mpxtest\" @ ALSA)"));
  // Every sample the hook keeps has come; the limit only ends a hang.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(hook->mutex);
    return hook->samples.size() >= hook->limit;
  }));
  ASSERT_TRUE(tc.log->waitFor("Buffer too full: cannot write 1024 samples @ MPXD.inputBuffer (writing"));
  const auto t0 = std::chrono::steady_clock::now();
  source->stop();
  // Stop returns promptly; its closing line may be crowded out of the full
  // logger queue by the overflow lines (the paced test checks it).
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_FALSE(source->keepRunning.load());
  EXPECT_EQ(source->paStream, nullptr);
  std::lock_guard lock(hook->mutex);
  ASSERT_EQ(hook->samples.size(), 188416u);
  for (uint32_t i = 0; i < 188416; ++i) ASSERT_EQ(hook->samples[i], sampleValue(i)) << i;
  EXPECT_EQ(hook->sizes.front(), 4096);
}

TEST_F(RealPortaudioTest, ReinitialiseFindsADeviceAddedAfterStart) {
  prepare(0.5, "");
  std::ofstream(home / ".asoundrc") << pcmBlock("mpxtest", "null", raw);
  startWrapper();
  ASSERT_GE(findDevice("mpxtest (ALSA)"), 0);
  std::ofstream(home / ".asoundrc", std::ios::app) << pcmBlock("mpxtest2", "null", raw);
  EXPECT_LT(findDevice("mpxtest2 (ALSA)"), 0);
  wrapper->reinitialize();
  EXPECT_GE(findDevice("mpxtest2 (ALSA)"), 0);
  wrapper->stop();
  EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized);  // every initialisation was terminated
}

TEST_F(RealPortaudioTest, PacedFileDeviceStreamsWithoutGapsAndMeasuresTheRate) {
  if (!JackServer::installed()) TESSARYN_SKIP_UNLESS_CI("jackd not installed");
  const std::string name = "tessaryn" + std::to_string(getpid());
  std::string rc = "pcm.jackin {\n    type jack\n    capture_ports {\n        0 system:capture_1\n    }\n}\n";
  // Long enough that a loaded machine, whose stalled callbacks throw out rate
  // windows, still has input left for a window that keeps time (below).
  prepare(40.0, "");
  std::ofstream(home / ".asoundrc") << rc + pcmBlock("mpxtest", "jackin", raw);
  ASSERT_TRUE(jack.start(name, home / "jackd.out"));

  struct Blocks {
    std::mutex mutex;
    std::vector<float> composite;
  } blocks;
  auto hook = std::make_shared<CaptureHook>(0);
  tc.config->sampleHooks[0] = hook;
  startWrapper();
  const int device = findDevice("mpxtest (ALSA)");
  ASSERT_GE(device, 0);
  source = std::make_unique<SoundcardAudioSource>(nullptr, device, tc.config.get(), *wrapper);
  const ScopedBlockHandler handler(*source, [&](const DemodulatedFrame* block, uint32_t n) {
    EXPECT_EQ(n, 2040u);
    std::lock_guard lock(blocks.mutex);
    for (uint32_t i = 0; i < n; ++i) blocks.composite.push_back(block[i].composite);
  });
  source->start();
  ASSERT_TRUE(tc.log->waitFor("Successfully opened sound card"));
  EXPECT_EQ(tc.log->count("Opening input device #" + std::to_string(device) + " (\"mpxtest\" @ ALSA)"), 1);
  // More than 3 s of audio; the limit only ends a hang.
  const auto composites = [&] {
    std::lock_guard lock(blocks.mutex);
    return blocks.composite.size();
  };
  eventually([&] { return composites() > 192000u * 3; }, 60.0);
  tc.drainLog();  // every report of a loss seen below is in the capture
  // When JACK's client misses cycles (a loaded machine, a sanitizer build),
  // the library reports the lost input and the file's samples go on later;
  // so they do when the encoder falls behind and the source throws its queued
  // input away and says so. No sample may be lost without one of those
  // reports, and none may be altered.
  const auto inputLost = [&] { return LossReports::cardOverflowed(tc.log->joined()); };
  const auto sourceReset = [&] { return LossReports::sourceResets(tc.log->joined()) > 0; };
  {
    std::lock_guard lock(blocks.mutex);
    ASSERT_GT(blocks.composite.size(), 192000u * 3);
    uint32_t next = 0;  // the file's sample the next composite value must be
    for (uint32_t i = 0; i < blocks.composite.size() && sampleValue(next) < 4.9f * 192000 / 16777216.0f; ++i) {
      const float value = blocks.composite[i];
      if (value != sampleValue(next)) {
        const auto resumed = static_cast<uint32_t>(std::lround(value * 16777216.0));
        ASSERT_TRUE(resumed > next && value == sampleValue(resumed) && (inputLost() || sourceReset()))
            << "composite " << i << " is " << value << ", file sample " << next << " expected\n" << tc.log->joined();
        next = resumed;
      }
      ++next;
    }
  }
  // A full buffer only at the source's input, each time with its reset.
  EXPECT_TRUE(LossReports::fullBuffersAreSourceResets(tc.log->joined())) << tc.log->joined();
  EXPECT_EQ(tc.log->count("Buffer empty"), 0);
  {
    std::lock_guard lock(hook->mutex);
    EXPECT_EQ(hook->sizes.front(), 4096);
  }
  std::this_thread::sleep_for(7s);
  EXPECT_EQ(tc.log->count("Audio callback watchdog timeout"), 0);
  // Lost input makes the rate windows short of samples.
  if (!inputLost()) {
    // Each second of input is one rate window. On a loaded machine a stalled
    // callback (and the burst that catches up) throws out some of them, as
    // many as the machine stalls, and the rate comes with the first window
    // that keeps time; a clock fault throws out every one and no rate ever
    // comes. The wait only ends a hang.
    EXPECT_TRUE(eventually([&] { return source->measuredInputRate() > 0.0; }, 300.0)) << tc.log->joined();
    EXPECT_NEAR(source->measuredInputRate(), 192000.0, 1920.0)
        << tc.log->count("System time offset detected") << " rate windows thrown out\n" << tc.log->joined();
  }
  for (int cycle = 1; cycle <= 3; ++cycle) {
    source->stop();
    ASSERT_TRUE(tc.log->waitFor("Soundcard callback loop stopped", cycle));
    ASSERT_TRUE(tc.log->waitFor("Soundcard callback stopped", cycle));
    const size_t before = composites();
    source->start();
    ASSERT_TRUE(tc.log->waitFor("Opening input device", cycle + 1));
    EXPECT_TRUE(eventually([&] { return composites() > before; }, 60.0)) << cycle;
  }
}

}  // namespace
