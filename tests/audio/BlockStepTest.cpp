#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/AudioTestSupport.h"
#include "audio/AudioSource.h"
#include "codec/RdsBitExtractor.h"
#include "codec/StreamEncoderState.h"
#include "codec/support/BiphaseSignal.h"
#include "codec/support/EncoderGoldenDriver.h"
#include "codec/support/StreamDecoder.h"
#include "net/NetTestSupport.h"
#include "net/TRPSender.h"
#include "support/Eventually.h"
#include "support/ThreadCount.h"

namespace {

class PlainSource final : public AudioSource {
 public:
  using AudioSource::AudioSource;
  void start() override {}
  void stop() override {}
};

// The fields of a received TRP stream packet.
struct Packet {
  int version = -1;
  bool reset = false, difference = false, quadSilent = false, soundcard = false, stamp = false;
  uint32_t stampSecond = 0, stampOffset = 0, position = 0, sampleCount = 0;
  std::vector<uint8_t> payload;
};

Packet parse(const std::vector<uint8_t>& bytes) {
  Packet p;
  size_t bit = 8;
  auto take = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    return v;
  };
  p.version = bytes[0];
  take(1);
  p.reset = take(1);
  p.difference = take(1);
  p.quadSilent = take(1);
  take(2);
  p.soundcard = take(1);
  if (p.version != 0) {
    p.stamp = take(1);
    if (p.stamp) {
      p.stampSecond = take(17);
      p.stampOffset = take(20);
    }
  }
  if (p.version == 3 && take(1)) take(11);
  p.position = take(32);
  p.sampleCount = take(16);
  p.payload.assign(bytes.begin() + static_cast<long>((bit + 7) / 8), bytes.end());
  return p;
}

class BlockStepTest : public ::testing::Test {
 protected:
  BlockStepTest() {
    settings().keyFrameInterval = 1000.0f;
    settings().streamVersion = 3;
    sender = std::make_unique<TRPSender>(tc.config.get());
    addLoopbackDestination(*sender, *tc.config, receiver.portText(), 0);
    frames.resize(2040);
  }
  ~BlockStepTest() override { source.reset(); }

  EncoderSettings& settings() { return tc.config->encoderSettings; }
  void makeSource() { source = std::make_unique<PlainSource>(sender.get(), tc.config.get()); }

  // Frames of a quiet tone; pilot phase of the last frame as given.
  void fill(float pilot = 0.25f, float quad = 0.0f) {
    for (size_t i = 0; i < frames.size(); ++i) {
      frames[i].left = 0.3f * std::sin(0.05f * static_cast<float>(i + phase));
      frames[i].right = 0.2f * std::sin(0.031f * static_cast<float>(i + phase));
      frames[i].quad = quad;
      frames[i].pilot = 0.0f;
      frames[i].rds = 0.0f;
      frames[i].composite = 0.5f;
    }
    frames.back().pilot = pilot;
    phase += frames.size();
  }

  // Pushes one block and waits for its datagram (or for the step to finish without one).
  bool pushBlock(bool expectPacket = true) {
    const size_t before = receiver.count();
    if (!expectPacket && source->resetPending.load()) return false;  // the wait below needs it clear
    source->pushFrames(frames.data(), static_cast<uint32_t>(frames.size()));
    if (!expectPacket) {
      // A step that sends nothing ends by asking the next block for a reset
      // section.
      return eventually([&] { return source->resetPending.load(); }) && receiver.count() == before;
    }
    return receiver.waitForCount(before + 1);
  }
  Packet last() { return parse(receiver.bytes(receiver.count() - 1)); }

  TestConfig tc;
  LoopbackReceiver receiver{4096, 16u << 20};
  std::unique_ptr<TRPSender> sender;
  std::unique_ptr<PlainSource> source;
  std::vector<DemodulatedFrame> frames;
  size_t phase = 0;
};

TEST_F(BlockStepTest, BlockLayoutPilotBytesAndSampleCount) {
  makeSource();
  struct Case {
    float pilot;
    uint8_t hi, lo;
  };
  const Case cases[] = {{-0.25f, 0xC0, 0x00}, {0.5f, 0x80, 0x00}, {0.0f, 0x00, 0x00}, {-0.00001f, 0xFF, 0xFF}};
  uint32_t position = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    fill(cases[i].pilot);
    ASSERT_TRUE(pushBlock());
    const Packet p = last();
    EXPECT_EQ(p.version, 3);
    EXPECT_EQ(p.sampleCount, 2040u);
    EXPECT_FALSE(p.stamp);
    EXPECT_EQ(p.reset, i == 0);  // the first payload of a source carries a reset section
    const size_t r = p.reset ? 41 : 0;
    ASSERT_GT(p.payload.size(), r + 2);
    EXPECT_EQ(p.payload[r], cases[i].hi) << i;
    EXPECT_EQ(p.payload[r + 1], cases[i].lo) << i;
    if (i > 0) {
      EXPECT_EQ(p.position, position + 2040);
    }
    position = p.position;
  }
}

TEST_F(BlockStepTest, VersionChangesThatCreateAnEncoderStartWithAResetSection) {
  makeSource();
  const std::pair<int, bool> steps[] = {{3, true}, {3, false}, {1, true}, {2, false}, {1, false},
                                        {2, false}, {0, true},  {0, false}, {3, true}};
  for (const auto& [version, reset] : steps) {
    settings().streamVersion = version;
    fill();
    ASSERT_TRUE(pushBlock());
    const Packet p = last();
    EXPECT_EQ(p.version, version);
    EXPECT_EQ(p.reset, reset) << "version " << version;
  }
}

TEST_F(BlockStepTest, KeyFrameInterval) {
  for (const auto& [interval, spacing] : {std::pair{0.0f, 1}, std::pair{0.5f, 48}}) {
    settings().keyFrameInterval = interval;
    makeSource();
    const size_t first = receiver.count();
    for (int b = 0; b < 100; ++b) {
      fill();
      ASSERT_TRUE(pushBlock());
    }
    for (int b = 0; b < 100; ++b) {
      const Packet p = parse(receiver.bytes(first + static_cast<size_t>(b)));
      EXPECT_EQ(p.reset, b % spacing == 0) << interval << " block " << b;
    }
    source.reset();
  }
}

TEST_F(BlockStepTest, QuadSilentBlockHasNoQuadRun) {
  makeSource();
  fill(0.1f, 0.0f);
  ASSERT_TRUE(pushBlock());
  EXPECT_TRUE(last().quadSilent);
  fill(0.1f, 0.3f);
  ASSERT_TRUE(pushBlock());
  EXPECT_FALSE(last().quadSilent);
}

TEST_F(BlockStepTest, RdsLevelIsPublishedScaledAndRaw) {
  makeSource();
  source->setRdsLevel(0.045f);
  EXPECT_FLOAT_EQ(source->rdsLevel.load(), 0.5f);
  EXPECT_FLOAT_EQ(tc.config->rdsLevel.load(), 0.045f);
  source->setRdsLevel(0.2f);
  EXPECT_EQ(source->rdsLevel.load(), 1.0f);
  EXPECT_FLOAT_EQ(tc.config->rdsLevel.load(), 0.2f);
}

TEST_F(BlockStepTest, OversizePayloadIsDroppedAndChargedWithItsPayload) {
  makeSource();
  fill();
  ASSERT_TRUE(pushBlock());
  const Packet first = last();
  source->testPayloadLength = 5000;
  fill();
  EXPECT_TRUE(pushBlock(false));
  source->testPayloadLength = 0;
  fill();
  ASSERT_TRUE(pushBlock());
  const Packet next = last();
  EXPECT_EQ(next.position, first.position + 2 * 2040);
  EXPECT_TRUE(next.reset);
  EXPECT_TRUE(tc.log->waitFor("Packet too large! "));
}

TEST_F(BlockStepTest, FailedCodingLeavesAGapAndAResetSectionNext) {
  makeSource();
  fill();
  ASSERT_TRUE(pushBlock());
  const Packet first = last();
  source->testCodingFails = true;
  fill();
  EXPECT_TRUE(pushBlock(false));
  source->testCodingFails = false;
  fill();
  ASSERT_TRUE(pushBlock());
  EXPECT_EQ(last().position, first.position + 2 * 2040);
  EXPECT_TRUE(last().reset);
}

// An input reset, forced by a push that overflows the frame ring, makes the next block clear the
// RDS extractor before it runs and start with a reset section. Two extractors fed the frames
// the step read show what the section must be: the one cleared at the reset gives it, the one
// left alone (which still carries an undecided half bit) gives another.
TEST_F(BlockStepTest, ResetInputForcesAResetSection) {
  makeSource();
  TessarynInstanceConfig twinConfig;
  auto cleared = std::make_unique<RdsBitExtractor>(twinConfig);
  auto uncleared = std::make_unique<RdsBitExtractor>(twinConfig);
  // A signal whose first block leaves a half bit pending that, kept, would change the next
  // section (the last check shows that it does).
  CodecTest::BiphaseSignal signal(2);
  std::vector<CodecTest::RdsFrame> rds(frames.size());
  uint8_t clearedSection[RdsBitExtractor::kMaxSectionBytes];
  uint8_t unclearedSection[RdsBitExtractor::kMaxSectionBytes];
  auto pushWithRds = [&] {
    fill();
    signal.next(rds.data(), static_cast<uint32_t>(rds.size()));
    for (size_t i = 0; i < frames.size(); ++i) frames[i].rds = rds[i].rds;
    for (RdsBitExtractor* twin : {cleared.get(), uncleared.get()}) twin->setNominalIncrement(1187.5f / 192000.0f);
    const int32_t length = cleared->extract(frames.data(), 2040, clearedSection);
    (void)uncleared->extract(frames.data(), 2040, unclearedSection);
    if (!pushBlock()) return std::vector<uint8_t>{};
    return std::vector<uint8_t>(clearedSection, clearedSection + length);
  };
  auto section = [](const Packet& p) {
    return StreamDecoder::decodeRdsSection(std::span(p.payload).subspan((p.reset ? 41 : 0) + 2));
  };

  // Run until a block leaves a half bit pending, so that a clear shows.
  bool pending = false;
  for (int b = 0; b < 40 && !pending; ++b) {
    const std::vector<uint8_t> expected = pushWithRds();
    ASSERT_FALSE(expected.empty()) << b;
    const Packet p = last();
    EXPECT_EQ(p.reset, b == 0);
    const StreamDecoder::RdsSection got = section(p);
    ASSERT_EQ(std::vector<uint8_t>(p.payload.begin() + (p.reset ? 43 : 2),
                                   p.payload.begin() + (p.reset ? 43 : 2) + static_cast<long>(got.bytes)),
              expected)
        << b;
    pending = got.pending;
  }
  ASSERT_TRUE(pending);

  // One push larger than the ring: nothing of it is read, the input is reset.
  std::vector<DemodulatedFrame> flood(AudioSource::kFrameRingCapacity + 1);
  EXPECT_FALSE(source->pushFrames(flood.data(), static_cast<uint32_t>(flood.size())));
  EXPECT_EQ(source->inputBuffer.available(), 0u);
  cleared->clearRunningState();

  const std::vector<uint8_t> expected = pushWithRds();
  ASSERT_FALSE(expected.empty());
  const Packet p = last();
  EXPECT_TRUE(p.reset);
  const StreamDecoder::RdsSection got = section(p);
  EXPECT_FALSE(got.pending);
  ASSERT_EQ(std::vector<uint8_t>(p.payload.begin() + 43, p.payload.begin() + 43 + static_cast<long>(got.bytes)),
            expected);
  EXPECT_NE(std::vector<uint8_t>(unclearedSection, unclearedSection + got.bytes), expected);
  EXPECT_TRUE(tc.log->waitFor("Input buffer full, resetting buffers in audiosource"));
}

TEST_F(BlockStepTest, GpsSwitchAndRestartFlag) {
  makeSource();
  settings().gpsDeviceNumber = 0;  // names no device: the reader retries quietly
  settings().restartRequested = true;
  fill();
  ASSERT_TRUE(pushBlock());
  EXPECT_TRUE(settings().restartRequested.load());  // GPS off: the flag stays
  settings().gpsEnabled = true;
  fill();
  ASSERT_TRUE(pushBlock());
  EXPECT_FALSE(settings().restartRequested.load());
  EXPECT_EQ(source->measuredInputRate(), 0.0);  // reseed requested in that block
  EXPECT_TRUE(source->stampAligner.isStarted());
  EXPECT_FALSE(last().stamp);
  settings().gpsEnabled = false;
  fill();
  ASSERT_TRUE(pushBlock());
  EXPECT_FALSE(source->stampAligner.isStarted());
  EXPECT_FALSE(source->stampAligner.nmeaReader().isRunning());
}

// Length of the reset section at the start of a payload whose packet has the reset flag.
size_t sectionLength(const std::vector<uint8_t>& payload) {
  const bool plus = (payload[4] & 0x40) != 0;
  const bool vbr = (payload[4] & 0x20) != 0;
  return (plus ? 33 : 41) + (vbr ? 3 : 0);
}

class BlockStepGolden : public BlockStepTest, public ::testing::WithParamInterface<EncoderGolden::Case> {};

// The real block step over the golden generator's samples (every fifth frame, the others 0),
// with each case's settings written between blocks, sends the golden records: only the RDS
// section's flags and phase (payload[R + 2 .. R + 4]) come from the free-running extractor.
TEST_P(BlockStepGolden, PayloadsEqualTheEncoderGoldenRecords) {
  const EncoderGolden::Case& golden = GetParam();
  const std::vector<EncoderGolden::BlockRecord> want = EncoderGolden::splitRecords(
      EncoderGolden::readCaseFile(std::string(TESSARYN_CODEC_DATA_DIR) + "/golden", golden));
  ASSERT_EQ(want.size(), EncoderGolden::kBlocks) << golden.name;
  settings().keyFrameInterval = 0.5f;
  auto apply = [&](uint32_t block) {
    const EncoderGolden::Setting* current = &golden.settings.front();
    for (const EncoderGolden::Setting& s : golden.settings) {
      if (s.fromBlock <= block) current = &s;
    }
    settings().streamVersion = current->version;
    settings().bitRateKbps = current->bitRateKbps;
    settings().plusMode = current->plus;
    settings().variableBitRate = current->vbr;
    settings().vbrNoiseLevel = current->noiseLevel;
    settings().vbrMaximum = current->vbrMaximumKbps;
  };
  apply(0);
  makeSource();
  for (DemodulatedFrame& f : frames) f = DemodulatedFrame{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  std::vector<float> channels(3 * EncoderGolden::kChannelSamples);
  float* left = channels.data();
  float* right = left + EncoderGolden::kChannelSamples;
  float* quad = right + EncoderGolden::kChannelSamples;

  for (uint32_t block = 0; block < EncoderGolden::kBlocks; ++block) {
    apply(block);
    // The levels the golden reset sections carry; the step republishes the RDS level after
    // every block, so it is set again before each one.
    source->pilotLevel = 0.5f;
    source->rdsLevel = 0.25f;
    EncoderGolden::generateBlock(block, left, right, quad);
    for (uint32_t i = 0; i < EncoderGolden::kChannelSamples; ++i) {
      frames[5 * i].left = left[i];
      frames[5 * i].right = right[i];
      frames[5 * i].quad = quad[i];
    }
    ASSERT_TRUE(pushBlock()) << golden.name << " block " << block;
    const Packet p = last();
    const EncoderGolden::BlockRecord& w = want[block];
    ASSERT_EQ(p.version, w.version) << golden.name << " block " << block;
    ASSERT_EQ(p.reset, w.reset) << golden.name << " block " << block;
    ASSERT_EQ(p.difference, w.difference) << golden.name << " block " << block;
    ASSERT_EQ(p.quadSilent, w.quadSilent) << golden.name << " block " << block;
    ASSERT_EQ(p.sampleCount, 2040u);
    ASSERT_EQ(p.payload.size(), w.payload.size()) << golden.name << " block " << block;
    const size_t r = w.reset ? sectionLength(w.payload) : 0;
    std::vector<uint8_t> got = p.payload;
    for (size_t k = r + 2; k < r + 5; ++k) got[k] = w.payload[k];
    if (got != w.payload) {
      size_t at = 0;
      while (got[at] == w.payload[at]) ++at;
      FAIL() << golden.name << ": block " << block << " differs first at byte " << at << " (R " << r << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BlockStepGoldenCases, BlockStepGolden, ::testing::ValuesIn(EncoderGolden::allCases()),
                         [](const auto& info) { return EncoderGolden::testName(info.param.name); });

TEST(BlockStepRate, UnsupportedInputRateEncodesNothing) {
  TestConfig tc;
  tc.config->encoderSettings.sampleRate = 30000;
  LoopbackReceiver receiver{16, 1u << 16};
  TRPSender sender(tc.config.get());
  addLoopbackDestination(sender, *tc.config, receiver.portText(), 0);
  auto source = std::make_unique<PlainSource>(&sender, tc.config.get());
  std::vector<DemodulatedFrame> frames(318 * 3);
  source->pushFrames(frames.data(), static_cast<uint32_t>(frames.size()));
  EXPECT_TRUE(tc.log->waitFor("Input sample rate 30000 Hz is not supported by the encoder"));
  // All three blocks are taken (the line comes with the first), then a while
  // for a second line or a packet to show.
  EXPECT_TRUE(eventually([&] { return source->inputBuffer.available() == 0u; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(tc.log->count("Input sample rate 30000 Hz is not supported by the encoder"), 1);
  EXPECT_EQ(receiver.count(), 0u);
  EXPECT_EQ(source->inputBuffer.available(), 0u);
}

}  // namespace

namespace {

// Blocks pushed at full speed with the stream version changed at random between them: every
// packet parses, positions are continuous, a change that creates an encoder starts with a
// reset section, and the threads of released encoders are gone by the block's packet (versions
// 1 to 3 run one encoder worker, version 0 none); then the source is destroyed with blocks in
// flight and every thread it started is gone.
TEST(BlockStepConcurrency, RandomVersionChangesAtFullSpeed) {
  TestConfig tc;
  EncoderSettings& settings = tc.config->encoderSettings;
  settings.keyFrameInterval = 1000.0f;
  LoopbackReceiver receiver{4096, 16u << 20};
  TRPSender sender(tc.config.get());
  addLoopbackDestination(sender, *tc.config, receiver.portText(), 0);
  const int threadsWithoutSource = threadCount();
  auto source = std::make_unique<PlainSource>(&sender, tc.config.get());
  const int threadsWithoutEncoder = threadCount();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed=" + std::to_string(seed));
  std::mt19937 rng(seed);
  std::vector<DemodulatedFrame> frames(2040);
  for (size_t i = 0; i < frames.size(); ++i) frames[i].left = 0.2f * std::sin(0.03f * static_cast<float>(i));
  constexpr int kBlocks = 2000;
  std::vector<int> versions;
  for (int b = 0; b < kBlocks; ++b) {
    if (rng() % 8 == 0) settings.streamVersion = static_cast<int>(rng() % 4);
    versions.push_back(settings.streamVersion.load());
    const size_t before = receiver.count();
    source->pushFrames(frames.data(), 2040);
    ASSERT_TRUE(receiver.waitForCount(before + 1)) << b;
    // The encoder of the version exists and the ones it replaced were joined before its packet.
    const int expected = threadsWithoutEncoder + (versions.back() != 0 ? 1 : 0);
    ASSERT_EQ(settledThreadCount(expected), expected) << "block " << b << ", version " << versions.back();
  }
  // The encoder is created for the first block of a version that needs a new one.
  auto creates = [](int from, int to) { return from != to && !((from == 1 || from == 2) && (to == 1 || to == 2)); };
  Packet previous = parse(receiver.bytes(0));
  EXPECT_TRUE(previous.reset);
  for (int b = 1; b < kBlocks; ++b) {
    const Packet p = parse(receiver.bytes(static_cast<size_t>(b)));
    ASSERT_EQ(p.version, versions[static_cast<size_t>(b)]) << b;
    EXPECT_EQ(p.position, previous.position + 2040) << b;
    if (creates(previous.version, p.version)) {
      EXPECT_TRUE(p.reset) << b;
    }
    previous = p;
  }
  // Destroyed while blocks are still queued.
  for (int i = 0; i < 20; ++i) source->pushFrames(frames.data(), 2040);
  source.reset();
  EXPECT_EQ(settledThreadCount(threadsWithoutSource), threadsWithoutSource);
}

}  // namespace
