#include <gtest/gtest.h>

#include "platform/RealFft.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/AudioTestSupport.h"
#include "FakePortaudioBackend.h"
#include "audio/AudioClock.h"
#include "audio/SoundcardAudioSource.h"
#include "support/Eventually.h"

namespace {

using namespace std::chrono_literals;

// Records every call: counts and the samples.
class RecordingHook final : public SampleHook {
 public:
  void process(const float* samples, int32_t count) override {
    std::lock_guard lock(mutex);
    counts.push_back(count);
    if (samples != nullptr) values.insert(values.end(), samples, samples + count);
  }
  std::vector<int32_t> counts;
  std::vector<float> values;
  std::mutex mutex;
};

std::atomic<int64_t> fakeNow{0};
int64_t fakeClock() noexcept { return fakeNow.load(); }

class SoundcardCallbackTest : public ::testing::Test {
 protected:
  // The demodulator takes its transform set-ups from the process-wide table.
  static void SetUpTestSuite() { ASSERT_TRUE(RealFft::build()); }
  SoundcardCallbackTest() {
    tc.config->sampleHooks[0] = input;
    tc.config->sampleHooks[1] = chunks;
    wrapper = std::make_unique<PortaudioWrapper>(std::make_shared<FakePortaudioBackend>());
  }
  ~SoundcardCallbackTest() override {
    source.reset();
    AudioClock::setSourceForTest(nullptr);
  }
  SoundcardAudioSource& make() {
    source = std::make_unique<SoundcardAudioSource>(nullptr, 0, tc.config.get(), *wrapper);
    return *source;
  }
  int feed(const std::vector<float>& samples, PaStreamCallbackFlags flags = 0) {
    PaStreamCallbackTimeInfo time{};
    time.currentTime = 12.5;
    return source->audioCallback(samples.data(), nullptr, samples.size(), &time, flags);
  }

  TestConfig tc;
  std::shared_ptr<RecordingHook> input = std::make_shared<RecordingHook>();
  std::shared_ptr<RecordingHook> chunks = std::make_shared<RecordingHook>();
  std::unique_ptr<PortaudioWrapper> wrapper;
  std::unique_ptr<SoundcardAudioSource> source;
};

TEST_F(SoundcardCallbackTest, BuffersReachThePushInChunksOfAtMost1024) {
  make();
  struct Case {
    uint32_t frames;
    std::vector<int32_t> chunks;
  };
  for (const Case& c : {Case{2500, {1024, 1024, 452}}, Case{1025, {1024, 1}}, Case{1024, {1024}}, Case{0, {}}}) {
    SCOPED_TRACE(c.frames);
    chunks->counts.clear();
    input->counts.clear();
    std::vector<float> samples(c.frames, 0.25f);
    EXPECT_EQ(feed(samples), paContinue);
    EXPECT_EQ(chunks->counts, c.chunks);
    EXPECT_EQ(input->counts, std::vector<int32_t>{static_cast<int32_t>(c.frames)});
  }
}

TEST_F(SoundcardCallbackTest, StatusFlagsAreWarnedInOrder) {
  make();
  std::vector<float> samples(16, 0.0f);
  EXPECT_EQ(feed(samples, paInputOverflow | paInputUnderflow), paContinue);
  EXPECT_EQ(feed(samples, paPrimingOutput), paContinue);
  ASSERT_TRUE(tc.log->waitFor("Soundcard input underflow detected @ 12.5"));
  tc.drainLog();
  const int over = tc.log->indexOf("Soundcard input overflow detected @ 12.5");
  const int under = tc.log->indexOf("Soundcard input underflow detected @ 12.5");
  EXPECT_GE(over, 0);
  EXPECT_GT(under, over);
  EXPECT_EQ(tc.log->count("detected @"), 2);
}

TEST_F(SoundcardCallbackTest, TiltOnWithDefaultRcPassesSamplesAndZeroesNan) {
  make();
  tc.config->encoderSettings.tiltEnabled = true;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> samples = {0.5f, nan, -0.75f};
  feed(samples);
  EXPECT_EQ(chunks->values, (std::vector<float>{0.5f, 0.0f, -0.75f}));
  // The raw buffer reached slot 0 untouched.
  EXPECT_TRUE(std::isnan(input->values[1]));
}

TEST_F(SoundcardCallbackTest, TiltOffLeavesTheFilterAloneUntilSwitchedOn) {
  SoundcardAudioSource& s = make();
  tc.config->encoderSettings.tiltRc = 1.0f;
  std::vector<float> samples(8, 0.5f);
  feed(samples);
  EXPECT_EQ(s.tilt.rc, 5.0f);
  EXPECT_EQ(chunks->values, samples);
  tc.config->encoderSettings.tiltEnabled = true;
  chunks->values.clear();
  feed(std::vector<float>{});  // set-up happens for a 0-frame buffer too
  EXPECT_EQ(s.tilt.rc, 1.0f);
  EXPECT_NE(s.tilt.weight2, 0.0);
}

TEST_F(SoundcardCallbackTest, RateMeterClosesWindowsAndReseedsOnRequest) {
  AudioClock::setSourceForTest(&fakeClock);
  fakeNow = 0;
  SoundcardAudioSource& s = make();  // window starts at 0
  std::vector<float> buffer(480, 0.0f);
  // A window closes at its 400th buffer; its time runs from the stamp of the
  // previous window's 399th buffer to the stamp of its own 399th.
  int64_t last399 = 0;  // construction time
  // Buffers come far faster than the demodulator takes them, so its full ring
  // logs a line for each; the log queue may be full of them when a window
  // closes. drainBeforeClose empties it first, so a warning of the closing
  // buffer is certain to find room.
  auto window = [&](int64_t elapsedNs, bool drainBeforeClose = false) {
    for (int k = 1; k <= 400; ++k) {
      fakeNow = last399 + elapsedNs * k / 399;
      if (k == 400 && drainBeforeClose) tc.drainLog();
      feed(buffer);
    }
    last399 += elapsedNs;
  };
  window(1'500'000'000);  // 1.5 s is measured
  EXPECT_GT(s.measuredInputRate(), 0.0);
  window(1'500'100'000, true);
  ASSERT_TRUE(tc.log->waitFor("System time offset detected, time difference is 1.5001 in sample rate measurement"));
  // Ten accepted windows feed the nominal rate into the slow mean.
  for (int i = 0; i < 8; ++i) window(1'000'000'000);
  EXPECT_DOUBLE_EQ(s.measuredInputRate(), 192000.0);
  s.requestRateReseed();
  EXPECT_EQ(s.measuredInputRate(), 0.0);
  feed(buffer);
  EXPECT_EQ(s.measuredInputRate(), 0.0);  // slow mean emptied, reseed done
  window(1'000'000'000);
  EXPECT_DOUBLE_EQ(s.measuredInputRate(), 192000.0);
}

TEST_F(SoundcardCallbackTest, CompositeSamplesReachTheBlockHandlerBitForBit) {
  SoundcardAudioSource& s = make();
  std::mutex m;
  std::vector<float> seen;
  const ScopedBlockHandler handler(s, [&](const DemodulatedFrame* block, uint32_t n) {
    std::lock_guard lock(m);
    for (uint32_t i = 0; i < n; ++i) seen.push_back(block[i].composite);
  });
  constexpr uint32_t kSamples = 30000;
  std::vector<float> all(kSamples);
  for (uint32_t i = 0; i < kSamples; ++i) all[i] = static_cast<float>(i) / 16777216.0f;
  for (uint32_t at = 0; at < kSamples; at += 4096) {
    std::vector<float> buf(all.begin() + at, all.begin() + std::min(kSamples, at + 4096));
    feed(buf);
  }
  const uint32_t frames = 3072 * ((kSamples - 1024) / 3072);
  const uint32_t expected = 2040 * (frames / 2040);
  // A demodulator worker held up between its check and its wait misses the last
  // chunk's broadcast, and no card chunk follows to wake it: the wait broadcasts
  // in the card's place.
  EXPECT_TRUE(eventually([&] {
    s.workerCondition.notify_all();
    std::lock_guard lock(m);
    return seen.size() >= expected;
  }));
  std::this_thread::sleep_for(50ms);  // time for a block too many to show
  std::lock_guard lock(m);
  ASSERT_EQ(seen.size(), expected);
  for (uint32_t i = 0; i < expected; ++i) ASSERT_EQ(seen[i], all[i]) << i;
}

TEST_F(SoundcardCallbackTest, StalledHandlerOverflowsTheFrameRingAndFlowResumes) {
  SoundcardAudioSource& s = make();
  std::atomic<bool> stall{true};
  std::atomic<int> blocks{0};
  // The handler runs on the encode-and-send thread, which outlives this body:
  // it is let go and cleared before stall and blocks are.
  const ScopedBlockHandler handler(
      s,
      [&](const DemodulatedFrame*, uint32_t) {
        ++blocks;
        while (stall.load()) std::this_thread::sleep_for(1ms);
      },
      [&] { stall = false; });
  std::vector<float> buf(4096, 0.1f);
  // More than the frame ring's capacity while the handler stalls.
  for (int i = 0; i < 70; ++i) {
    feed(buf);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(tc.log->waitFor("Input buffer full, resetting buffers in audiosource"));
  tc.drainLog();
  const int tooFull = tc.log->indexOf("Buffer too full: cannot write 3072 samples @ AudioSource.inputBuffer (writing");
  const int full = tc.log->indexOf("Input buffer full, resetting buffers in audiosource");
  // The demodulator's own thread reports the reset.
  eventually([&] { return tc.log->indexOf("Demodulator reset", full) >= 0; });
  const int reset = tc.log->indexOf("Demodulator reset", full);
  EXPECT_GE(tooFull, 0);
  EXPECT_GT(full, tooFull);
  EXPECT_GT(reset, full);
  EXPECT_TRUE(s.resetPending.load());
  stall = false;
  const int before = blocks.load();
  for (int i = 0; i < 10; ++i) feed(buf);
  EXPECT_TRUE(eventually([&] { return blocks.load() > before + 2; }));
}

TEST_F(SoundcardCallbackTest, FirstBufferOfAnOpenAsksForAResetSection) {
  SoundcardAudioSource& s = make();
  const std::vector<float> buf(256, 0.1f);
  s.resetPending = false;
  feed(buf);
  EXPECT_FALSE(s.resetPending.load());  // no open: the input flows on
  s.streamOpened = true;                 // as the supervisor's open leaves it
  feed(buf);
  EXPECT_TRUE(s.resetPending.load());
  EXPECT_FALSE(s.streamOpened.load());
  s.resetPending = false;
  feed(buf);
  EXPECT_FALSE(s.resetPending.load());
}

TEST_F(SoundcardCallbackTest, LegacyStreamVersionsPostTheNoticeOnce) {
  for (int version : {0, 1, 2, 3}) {
    SCOPED_TRACE(version);
    tc.log->clear();
    tc.config->encoderSettings.streamVersion = version;
    const int before = tc.messages.count("You're using a legacy Tessaryn stream format.");
    make();
    source.reset();
    tc.drainLog();
    const int expected = version < 2 ? 1 : 0;
    EXPECT_EQ(tc.messages.count("You're using a legacy Tessaryn stream format.") - before, expected);
    EXPECT_EQ(tc.log->count("You're using a legacy Tessaryn stream format."), expected);
  }
}

}  // namespace
