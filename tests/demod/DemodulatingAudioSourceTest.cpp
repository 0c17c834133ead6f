// The demodulator thread's pass (publication, hand-off failure) and the input
// push (level supervision, gain, rate set-up, ring write, wake-up), through a
// constructed demodulating source fed from the test thread.
#include "audio/DemodulatingAudioSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/DemodulatorProbe.h"
#include "demod/LogCapture.h"
#include "logging/TessarynStatus.h"
#include "platform/RealFft.h"
#include "support/SyntheticMpx.h"
#include "support/Eventually.h"

namespace {

class TestSource final : public DemodulatingAudioSource {
 public:
  using DemodulatingAudioSource::DemodulatingAudioSource;
  void start() override {}
  void stop() override {}
};

class RecordingStatus final : public TessarynStatus {
 public:
  using TessarynStatus::TessarynStatus;
  struct Call {
    bool outOfRange;
    float level;
  };
  void inputLevel(bool outOfRange, float level) noexcept override {
    std::lock_guard lock(mutex);
    calls.push_back({outOfRange, level});
  }
  std::vector<Call> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }

 private:
  std::mutex mutex;
  std::vector<Call> calls;
};

// A sample hook that records what slot 1 receives.
class RecordingHook final : public SampleHook {
 public:
  void process(const float* samples, int32_t count) override { last.assign(samples, samples + count); }
  std::vector<float> last;
};

class DemodulatingSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RealFft::build()); }
  void SetUp() override {
    log = LogCapture::attach(config);
    status = std::make_shared<RecordingStatus>(&config);
    config.setStatus(status);
  }
  void TearDown() override { source.reset(); }

  void makeSource() { source = std::make_unique<TestSource>(nullptr, &config); }

  // Pushes samples in chunks of at most 1024, never more than the worker (and,
  // when it is paced, the encode-and-send thread) can keep up with.
  void push(std::vector<float> samples, bool paceEncoder = false) {
    for (size_t offset = 0; offset < samples.size(); offset += 1024) {
      while (source->demodulator.inputBuffer.available() > 20000 ||
             (paceEncoder && source->inputBuffer.available() > 60000)) {
        // A worker held up between its check and its wait misses the chunks'
        // broadcasts; the card's next chunk would wake it, but none comes while
        // this loop waits, so it broadcasts in the card's place.
        source->workerCondition.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const uint32_t count = static_cast<uint32_t>(std::min<size_t>(1024, samples.size() - offset));
      source->pushInput(samples.data() + offset, count);
    }
  }

  // Waits until `done` holds for a worker that has had every window pushed so
  // far. A worker held up between its check and its wait misses the last
  // chunk's broadcast, and no chunk comes after it: the wait broadcasts in the
  // card's place.
  template <typename Done>
  bool workerReaches(Done done) {
    return eventually([&] {
      source->workerCondition.notify_all();
      return done();
    });
  }

  // True once the worker sits in its wait, where the next broadcast reaches it.
  bool workerInItsWait() {
    return eventually([&] {
      std::lock_guard lock(source->workerMutex);
      return source->workerWaiting;
    });
  }

  // A chunk whose peak magnitude is `peak`.
  static std::vector<float> chunk(float peak, size_t count = 1024) {
    std::vector<float> out(count, peak * 0.25f);
    out[count / 2] = -peak;
    return out;
  }

  TessarynInstanceConfig config;
  std::shared_ptr<LogCapture> log;
  std::shared_ptr<RecordingStatus> status;
  std::unique_ptr<TestSource> source;
};

TEST_F(DemodulatingSourceTest, WorkerRunsOnePassPerBufferedWindow) {
  makeSource();
  push(std::vector<float>(4095, 0.1f));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(source->demodulator.inputBuffer.available(), 4095u);
  // The sample that completes the window wakes the worker by its own broadcast.
  ASSERT_TRUE(workerInItsWait());
  push(std::vector<float>(1, 0.1f));
  EXPECT_TRUE(eventually([&] { return source->demodulator.inputBuffer.available() == 1024u; }));

  push(std::vector<float>(10000 - 1024, 0.1f));
  EXPECT_TRUE(workerReaches([&] { return source->demodulator.inputBuffer.available() == 3856u; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(source->demodulator.inputBuffer.available(), 3856u);
  // The first chunk's rate set-up logged the reset; the logger delivers on its own thread.
  log->drain();
  EXPECT_EQ(log->count("Demodulator reset"), 1u);
}

TEST_F(DemodulatingSourceTest, PublishesThePilotLevelOfEveryPass) {
  EXPECT_FLOAT_EQ(MpxDemodulator::pilotLevel(0.00405f), 0.5f);
  EXPECT_EQ(MpxDemodulator::pilotLevel(0.0163f), 1.0f);
  EXPECT_EQ(MpxDemodulator::pilotLevel(1.0f), 1.0f);
  EXPECT_EQ(MpxDemodulator::pilotLevel(0.0f), 0.0f);

  makeSource();
  push(SyntheticMpx::row1().generate(0.5));
  EXPECT_TRUE(workerReaches([&] { return source->demodulator.inputBuffer.available() < 4096; }));
  std::lock_guard lock(source->workerMutex);
  EXPECT_EQ(source->pilotLevel.load(), MpxDemodulator::pilotLevel(source->demodulator.pilotPower));
  EXPECT_EQ(source->rdsQuadrature.load(), source->demodulator.rdsQuadrature);
  EXPECT_NEAR(source->pilotLevel.load(), 0.5f, 0.02f);
}

TEST_F(DemodulatingSourceTest, StalledEncoderResetsFramesAndDemodulator) {
  makeSource();
  std::mutex gateMutex;
  std::condition_variable gate;
  bool open = false;
  source->setBlockHandler([&](const DemodulatedFrame*, uint32_t) {
    std::unique_lock lock(gateMutex);
    gate.wait(lock, [&] { return open; });
  });
  // 66 windows: more than the frame ring holds while the encoder stalls.
  push(std::vector<float>(1024 + 3072 * 66, 0.0f));
  EXPECT_TRUE(log->waitFor("Demodulator reset", 2));
  {
    std::lock_guard lock(gateMutex);
    open = true;
  }
  gate.notify_all();
  source.reset();  // before the gate the handler waits on goes away
  const std::vector<std::string> lines = log->snapshot();
  size_t full = lines.size(), inputReset = lines.size(), secondReset = lines.size();
  int resets = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (full == lines.size() &&
        lines[i].find("Buffer too full: cannot write 3072 samples @ AudioSource.inputBuffer (writing") == 0)
      full = i;
    if (inputReset == lines.size() && lines[i] == "Input buffer full, resetting buffers in audiosource") inputReset = i;
    if (lines[i] == "Demodulator reset" && ++resets == 2) secondReset = i;
  }
  EXPECT_LT(full, inputReset);
  EXPECT_LT(inputReset, secondReset);
  EXPECT_LT(secondReset, lines.size());
}

TEST_F(DemodulatingSourceTest, FirstPushBuildsTheMasksAndRestartsSupervision) {
  makeSource();
  EXPECT_EQ(source->peakCheckInterval, 5u * 192000u);
  push(chunk(0.5f));
  EXPECT_EQ(source->heldSampleRate, 192000);
  EXPECT_EQ(source->peakCheckInterval, 192000u);
  EXPECT_EQ(source->peakSampleCount, 1024u);
  std::lock_guard lock(source->workerMutex);
  EXPECT_EQ(source->demodulator.audioBandMask.sampleRate, 192000u);
  EXPECT_EQ(source->demodulator.sampleRate, 192000u);
}

TEST_F(DemodulatingSourceTest, ChecksComeTwiceAsLateEachTime) {
  makeSource();
  size_t pushed = 0;
  std::vector<size_t> checks;
  const std::vector<float> samples = chunk(0.995f);
  while (checks.size() < 3) {
    const uint32_t before = source->peakCheckInterval;
    push(samples);
    pushed += samples.size();
    if (source->peakSampleCount == 0) {
      checks.push_back(pushed);
      EXPECT_EQ(source->peakCheckInterval, std::min(2 * before, 691200000u));
    }
  }
  // Each check comes at the first push whose samples pass the interval.
  EXPECT_EQ(checks[0], 192512u);
  EXPECT_EQ(checks[1] - checks[0], 384000u + 1024u - 384000u % 1024u);
  EXPECT_EQ(source->peakCheckInterval, 1536000u);
  EXPECT_TRUE(status->snapshot().empty());

  // The interval stops growing at one hour of samples.
  source->peakCheckInterval = 393216000u;
  source->peakSampleCount = 393216000u;
  push(samples);
  EXPECT_EQ(source->peakCheckInterval, 691200000u);
  source->peakSampleCount = 691200000u;
  push(samples);
  EXPECT_EQ(source->peakCheckInterval, 691200000u);
}

TEST_F(DemodulatingSourceTest, LevelWindow) {
  const struct {
    float peak;
    float gain;
    bool outOfRange;
  } cases[] = {
      {0.995f, 1.0f, false}, {0.5f, 1.0f, true},  {0.5f, 2.0f, false},
      {0.6f, 2.0f, true},    {1.0f, 1.0f, false}, {std::nextafter(1.0f, 2.0f), 1.0f, true},
      {0.99f, 1.0f, false},
  };
  config.encoderSettings.nominalRate.store(2048);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.peak << " at gain " << c.gain);
    status = std::make_shared<RecordingStatus>(&config);
    config.setStatus(status);
    config.encoderSettings.inputGain.store(c.gain);
    makeSource();
    push(chunk(c.peak, 2048));
    push(chunk(c.peak, 1));  // passes the interval: first check
    const auto calls = status->snapshot();
    if (c.outOfRange) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_TRUE(calls[0].outOfRange);
      EXPECT_EQ(calls[0].level, c.gain * c.peak);
      EXPECT_TRUE(source->peakLevelOff);
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_FALSE(source->peakLevelOff);
    }
    source.reset();
  }
}

TEST_F(DemodulatingSourceTest, LevelOffIsLoggedOnceAndOkOnce) {
  config.encoderSettings.nominalRate.store(2048);
  makeSource();
  push(chunk(0.5f, 2049));  // check 1
  push(chunk(0.5f, 4097));  // check 2
  push(chunk(0.995f, 8193));  // check 3: back in range
  push(chunk(0.995f, 16385));  // check 4: nothing to report
  const auto calls = status->snapshot();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].outOfRange);
  EXPECT_EQ(calls[0].level, 0.5f);
  EXPECT_TRUE(calls[1].outOfRange);
  EXPECT_FALSE(calls[2].outOfRange);
  EXPECT_EQ(calls[2].level, 0.995f);
  EXPECT_TRUE(log->waitFor("Input peak level OK: measured 0.995"));
  log->drain();
  EXPECT_EQ(log->count("Input peak level off: measured 0.5"), 1u);
  EXPECT_EQ(log->count("Input peak level OK"), 1u);
}

TEST_F(DemodulatingSourceTest, PeakGainAndHook) {
  auto hook = std::make_shared<RecordingHook>();
  config.sampleHooks[1] = hook;
  makeSource();
  std::vector<float> samples(1024, 0.1f);
  samples[3] = -0.998f;
  samples[9] = 0.4f;
  push(samples);
  EXPECT_EQ(source->peakHold, 0.998f);

  // A gain change drops the peak collected so far; the chunk is already scaled.
  config.encoderSettings.inputGain.store(1.5f);
  push(std::vector<float>(1024, 0.2f));
  EXPECT_EQ(source->peakHold, 0.2f);
  EXPECT_EQ(source->peakSampleCount, 1024u);
  EXPECT_EQ(source->heldInputGain, 1.5f);
  ASSERT_EQ(hook->last.size(), 1024u);
  EXPECT_EQ(hook->last[0], 0.2f * 1.5f);
}

TEST_F(DemodulatingSourceTest, NonFiniteSamplesEnterAsSilence) {
  auto hook = std::make_shared<RecordingHook>();
  config.sampleHooks[1] = hook;
  makeSource();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> samples = {0.25f, std::nanf(""), inf, -inf, -0.5f};
  push(samples);
  EXPECT_EQ(source->peakHold, 0.5f);
  EXPECT_EQ(hook->last, (std::vector<float>{0.25f, 0.0f, 0.0f, 0.0f, -0.5f}));
}

TEST_F(DemodulatingSourceTest, FullInputRingTakesWhatFits) {
  makeSource();
  push(std::vector<float>(1, 0.0f));  // rate set-up
  {
    std::lock_guard lock(source->workerMutex);  // the worker cannot drain
    source->demodulator.inputBuffer.setPositionsForTest(0, 192000 - 500);
    std::vector<float> samples(1024, 0.1f);
    source->pushInput(samples.data(), 1024);
    EXPECT_EQ(source->demodulator.inputBuffer.available(), 192000u);
    source->demodulator.inputBuffer.setPositionsForTest(0, 0);
  }
  EXPECT_TRUE(log->waitFor("Buffer too full: cannot write 1024 samples @ MPXD.inputBuffer (writing 500)"));
}

TEST_F(DemodulatingSourceTest, EmptyPushStillWakesTheWorker) {
  makeSource();
  push(std::vector<float>(1, 0.0f));
  std::vector<float> window(4096, 0.0f);
  // Queued without a wake-up while the worker is in its wait: a worker still on
  // its way there would take the window without any broadcast.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(source->workerMutex);
    if (!source->workerWaiting) return false;
    source->demodulator.inputBuffer.write(window.data(), 4096);
    return true;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a worker that polls would take it now
  EXPECT_EQ(source->demodulator.inputBuffer.available(), 4097u);
  float nothing = 0.0f;
  source->pushInput(&nothing, 0);
  EXPECT_TRUE(eventually([&] { return source->demodulator.inputBuffer.available() == 1025u; }));
}

// Row-1 MPX through the input push, in 1024-sample chunks as the sound-card
// callback hands them over, gives the frames of the probe driver bit for bit.
class DemodulatingSourceIntegration : public DemodulatingSourceTest {
 protected:
  std::vector<DemodulatedFrame> run(const std::vector<float>& input) {
    makeSource();
    std::vector<DemodulatedFrame> frames;
    frames.reserve(input.size());
    std::mutex framesMutex;
    source->setBlockHandler([&](const DemodulatedFrame* block, uint32_t count) {
      std::lock_guard lock(framesMutex);
      frames.insert(frames.end(), block, block + count);
    });
    push(input, true);
    const size_t expected = (3072 * ((input.size() - 1024) / 3072)) / 2040 * 2040;
    EXPECT_TRUE(workerReaches([&] {
      std::lock_guard lock(framesMutex);
      return frames.size() >= expected;
    }));
    source->setBlockHandler({});
    std::lock_guard lock(framesMutex);
    return frames;
  }
};

TEST_F(DemodulatingSourceIntegration, MatchesTheProbeDriverBitForBit) {
  const std::vector<float> input = SyntheticMpx::row1().generate(5.0);
  const std::vector<DemodulatedFrame> frames = run(input);
  std::vector<DemodulatedFrame> probed;
  DemodulatorProbe probe(nullptr);
  probe.feed(input.data(), input.size(), [&probed](const DemodulatedFrame* f, uint32_t count) {
    probed.insert(probed.end(), f, f + count);
  });
  ASSERT_GT(frames.size(), 900000u);
  ASSERT_LE(frames.size(), probed.size());
  EXPECT_EQ(std::memcmp(frames.data(), probed.data(), frames.size() * sizeof(DemodulatedFrame)), 0);
  EXPECT_NEAR(source->pilotLevel.load(), 0.5f, 0.01f);
  EXPECT_FALSE(source->rdsQuadrature.load());
  log->drain();
  EXPECT_EQ(log->count("Demodulator reset"), 1u);
}

TEST_F(DemodulatingSourceIntegration, PublishesTheQuadratureRdsPhase) {
  SyntheticMpx mpx = SyntheticMpx::row1();
  mpx.rdsPhase = 3.141592653589793 / 2;
  run(mpx.generate(2.0));
  EXPECT_TRUE(source->rdsQuadrature.load());
}

TEST_F(DemodulatingSourceIntegration, RecoversFromNonFiniteAndHugeSamples) {
  const SyntheticMpx mpx = SyntheticMpx::row1();
  std::vector<float> input = mpx.generate(3.0);
  input[192000] = std::nanf("");
  input[192100] = std::numeric_limits<float>::infinity();
  input[192200] = -std::numeric_limits<float>::infinity();
  input[192300] = 1e30f;
  const std::vector<DemodulatedFrame> frames = run(input);
  EXPECT_TRUE(std::isfinite(source->pilotLevel.load()));
  EXPECT_NEAR(source->pilotLevel.load(), 0.5f, 0.01f);
  double worstLeft = 0, worstRds = 0, worstPilot = 0;
  for (size_t n = 192300 + 192000; n < frames.size(); ++n) {
    const double t = static_cast<double>(n) / SyntheticMpx::kRate;
    worstLeft = std::max(worstLeft, std::fabs(frames[n].left - mpx.left(t)));
    worstRds = std::max(worstRds, std::fabs(frames[n].rds - mpx.rds(t) / 2));
    worstPilot = std::max(worstPilot, cycleDistance(frames[n].pilot, mpx.expectedPilot(n)));
  }
  EXPECT_LE(worstLeft, 1e-3);
  EXPECT_LE(worstRds, 1e-4);
  EXPECT_LE(worstPilot, 1e-3);
}

}  // namespace
