// The program end to end: a paced file sound card (jackd dummy backend at
// 192000 Hz driving the ALSA file plugin), a settings file, the encoder as a
// child process and a loopback receiver that checks every datagram.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "codec/support/StreamDecoder.h"
#include "codec/support/StreamMirrorDecoder.h"
#include "e2e/support/E2ePackets.h"
#include "e2e/support/KeyFrameCadence.h"
#include "e2e/support/ProgramHarness.h"
#include "e2e/support/ToneFit.h"
#include "net/Cauchy256.h"
#include "net/NetTestSupport.h"
#include "support/MissingTool.h"
#include "support/LossReports.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace E2e;

// The RDS extractor's first second after a start: its bits are not checked.
constexpr size_t kRdsSettlePackets = 95;

struct StreamRun {
  std::string versionText;  // the choice text of the stream version
  int version;
  int bitrate;
  bool plus = false;
  bool vbr = false;
  int noise = 1;  // VBR noise level
  std::string name;
};

void PrintTo(const StreamRun& run, std::ostream* out) { *out << run.name; }

class ProgramStreamTest : public ::testing::TestWithParam<StreamRun> {
 protected:
  void SetUp() override {
    std::string why;
    if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  }

  E2e::ProgramHarness stage;
};

TEST_P(ProgramStreamTest, StreamsContinuousParsablePacketsAndStopsOnInterrupt) {
  const StreamRun run = GetParam();
  // Longer than start-up plus the capture, so the file never runs dry.
  stage.writeInput(16.0);
  LoopbackReceiver receiver;
  stage.writeSettings({run.versionText, run.bitrate, run.plus, run.vbr, run.noise, receiver.port(), {}});
  ASSERT_TRUE(stage.startJack()) << stage.readText(stage.home() / "jackd.out");

  const fs::path out = stage.encoderOutput();
  ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
  ASSERT_TRUE(receiver.waitForCount(1)) << stage.startReport();  // a hang guard
  // About 8 s of the card's audio, however long a busy machine takes for it:
  // 753 stream packets and their groups' redundancy packets. The checks read
  // exactly these: what comes in while this thread is held up after the wait
  // is no part of the capture.
  constexpr size_t total = 941;
  ASSERT_TRUE(receiver.waitForCount(total)) << stage.readText(out);  // a hang guard

  std::string why;
  EXPECT_TRUE(stage.interruptEncoder(20s, why)) << why;  // a hang guard

  const std::string stdoutText = stage.readText(out);
  for (const char* bad : {"Not enough audio data", "Packet too large"})
    EXPECT_EQ(stdoutText.find(bad), std::string::npos) << bad << "\n" << stdoutText;
  // A watchdog report once the card streams is a stall; before its first open
  // it only says that a slow start-up took the card that long to open.
  const size_t opened = stdoutText.find("Successfully opened sound card");
  EXPECT_EQ(stdoutText.find("watchdog timeout", opened == std::string::npos ? 0 : opened), std::string::npos)
      << fellBehindNote(stdoutText) << stdoutText;
  // A full buffer only at the source's input, each time reset and reported:
  // an encoder slowed by a sanitizer on a busy machine can fall behind the
  // card. The encoder then starts over with a reset section, and what must
  // run on unbroken (key frames, RDS bits, the tone) is checked per stretch
  // between two starts. Without such a report there is one stretch.
  EXPECT_TRUE(LossReports::fullBuffersAreSourceResets(stdoutText)) << stdoutText;
  const size_t sourceResets = LossReports::sourceResets(stdoutText);
  // The configured card is the one opened.
  EXPECT_NE(stdoutText.find("(\"mpxtest\" @ ALSA)"), std::string::npos) << stdoutText;
  EXPECT_NE(stdoutText.find("Successfully opened sound card"), std::string::npos) << stdoutText;

  // 8 s at 2040 samples per packet of 192000 Hz: about 753 stream packets.
  std::vector<StreamPacket> stream;
  std::vector<std::vector<uint8_t>> streamBytes;
  std::vector<size_t> stretchStarts = {0};       // stream packets that start a stretch
  std::vector<size_t> keyFrames;                 // stream packets with a reset section
  std::vector<std::vector<uint8_t>> packetBits;  // the RDS bits received in each stream packet
  std::vector<size_t> leftBefore;                // the rebuilt left channel's length before each packet
  KeyFrameCadence cadence;
  std::map<uint32_t, size_t> indexOfPosition;
  std::map<uint32_t, std::vector<RedundancyPacket>> groups;
  CodecTest::StreamMirrorDecoder decoder(run.version);
  for (size_t i = 0; i < total; ++i) {
    const std::vector<uint8_t> bytes = receiver.bytes(i);
    ASSERT_GE(bytes.size(), 11u) << i;
    if (isRedundancy(bytes)) {
      const RedundancyPacket r = parseRedundancy(bytes);
      EXPECT_EQ(r.version, run.version) << i;
      EXPECT_EQ(r.sampleCount, 2040u) << i;
      EXPECT_EQ(r.count, 8u) << i;
      EXPECT_EQ(r.m, 2u) << i;
      EXPECT_LT(r.index, 2u) << i;
      EXPECT_EQ(r.padding, 0u) << i;
      groups[r.groupStart].push_back(r);
      continue;
    }
    const StreamPacket p = parseStream(bytes);
    ASSERT_EQ(p.version, run.version) << i;
    EXPECT_TRUE(p.soundcard) << i;
    EXPECT_FALSE(p.stamp) << i;
    ASSERT_EQ(p.sampleCount, 2040u) << i;
    EXPECT_GT(bytes.size(), p.headerBytes) << i;
    if (!stream.empty()) {
      ASSERT_EQ(p.position, stream.back().position + 2040u) << "gap before datagram " << i;
    }
    // An early key frame starts a stretch.
    if (cadence.next(p.reset)) stretchStarts.push_back(stream.size());
    if (p.reset) keyFrames.push_back(stream.size());
    leftBefore.push_back(decoder.left().size());
    // The whole payload: reset section, pilot phase, RDS section and coded
    // body, consumed exactly; the left channel rebuilt from the first section.
    const std::span<const uint8_t> payload(bytes.data() + p.headerBytes, bytes.size() - p.headerBytes);
    std::string why;
    ASSERT_TRUE(decoder.decode(payload, {p.reset, p.differenceCoded, p.quadSilent, p.headerBytes}, why))
        << "stream packet " << stream.size() << ": " << why;
    if (p.reset) {
      const CodecTest::ResetSection& section = decoder.lastSection();
      EXPECT_EQ(section.rateKbps, run.bitrate) << "stream packet " << stream.size();
      EXPECT_EQ(section.plus, run.plus) << "stream packet " << stream.size();
      EXPECT_EQ(section.vbr, run.vbr) << "stream packet " << stream.size();
      EXPECT_EQ(section.bytes, run.plus ? (run.vbr ? 36u : 33u) : 41u) << "stream packet " << stream.size();
      if (run.vbr) {
        // Noise levels up to 32 are their own code; the maximum follows the rate.
        EXPECT_EQ(section.noiseCode, run.noise) << "stream packet " << stream.size();
        EXPECT_EQ(section.vbrMaximumKbps, run.bitrate) << "stream packet " << stream.size();
      }
    }
    const StreamDecoder::RdsSection& rds = decoder.lastRds();
    // From the stretch's second second on.
    if (stream.size() - stretchStarts.back() >= kRdsSettlePackets) {
      EXPECT_TRUE(rds.dataBits == 12 || rds.dataBits == 13) << rds.dataBits << " at " << stream.size();
    }
    packetBits.push_back(rds.bits);
    indexOfPosition[p.position] = stream.size();
    stream.push_back(p);
    streamBytes.push_back(bytes);
  }
  // Of the capture's datagrams about four in five are stream packets; each
  // redundancy packet the rate limiter dropped (a sender held up on a busy
  // machine, counted in its log) leaves room for one more.
  const long limiterDrops = LossReports::rateLimiterDrops(stdoutText);
  EXPECT_GT(stream.size(), 700u);
  EXPECT_LT(stream.size(), 800u + static_cast<size_t>(limiterDrops)) << stdoutText;
  // Every early start follows a reset the program reported.
  EXPECT_LE(stretchStarts.size() - 1, sourceResets) << stdoutText;
  RecordProperty("sourceResets", static_cast<int>(sourceResets));

  // The RDS bits received in each stretch from its second second on are the
  // sent bits, or their complement, at one delay. A reset whose reset section
  // fell on a due key frame cannot be told from that key frame by the cadence:
  // each reported reset that no early start accounts for may start a stretch
  // at a key frame, the one at or before the first bit that is not the sent one.
  const std::vector<uint8_t>& sent = stage.sentBits();
  // The longest run of bits from the first that is the sent bits, or their
  // complement, at one delay.
  auto longestMatch = [&](const std::vector<uint8_t>& bits) {
    size_t longest = 0;
    for (size_t delay = 0; longest < bits.size() && delay + bits.size() <= sent.size(); ++delay) {
      for (uint8_t flip : {0, 1}) {
        size_t i = 0;
        while (i < bits.size() && (bits[i] ^ flip) == sent[delay + i]) ++i;
        longest = std::max(longest, i);
      }
    }
    return longest;
  };
  size_t unplacedResets = sourceResets - std::min(sourceResets, stretchStarts.size() - 1);
  for (size_t k = 0; k < stretchStarts.size();) {
    const size_t end = k + 1 < stretchStarts.size() ? stretchStarts[k + 1] : stream.size();
    std::vector<uint8_t> bits;
    std::vector<size_t> packetOfBit;
    for (size_t i = stretchStarts[k] + kRdsSettlePackets; i < end; ++i) {
      bits.insert(bits.end(), packetBits[i].begin(), packetBits[i].end());
      packetOfBit.insert(packetOfBit.end(), packetBits[i].size(), i);
    }
    if (sourceResets == 0) {
      ASSERT_GT(bits.size(), 7000u);
    }
    ASSERT_LT(bits.size(), sent.size());
    const size_t matched = longestMatch(bits);
    if (matched < bits.size()) {
      const size_t keyFrame = *std::prev(std::upper_bound(keyFrames.begin(), keyFrames.end(), packetOfBit[matched]));
      if (unplacedResets > 0 && keyFrame > stretchStarts[k]) {
        --unplacedResets;
        stretchStarts.insert(stretchStarts.begin() + static_cast<std::ptrdiff_t>(k) + 1, keyFrame);
        continue;  // this stretch again, now ending there
      }
      ADD_FAILURE() << "the RDS bits of the stretch from stream packet " << stretchStarts[k]
                    << " are not the sent bits at one delay: the first " << matched << " of " << bits.size()
                    << " are (" << sourceResets << " source resets reported)";
    }
    ++k;
  }

  // Decoded audio: 2 s of the rebuilt left channel, from 1 s after the start
  // of the first stretch long enough (the rate control and predictors have
  // settled), hold the 1000 Hz tone with a residual at least 30 dB below it.
  ASSERT_TRUE(decoder.synchronised());
  const std::vector<double>& left = decoder.left();
  constexpr size_t kRate = CodecTest::StreamMirrorDecoder::kChannelRateHz;
  size_t from = left.size();
  for (size_t k = 0; k < stretchStarts.size() && from == left.size(); ++k) {
    const size_t end = k + 1 < stretchStarts.size() ? leftBefore[stretchStarts[k + 1]] : left.size();
    if (leftBefore[stretchStarts[k]] + 3 * kRate <= end) from = leftBefore[stretchStarts[k]];
  }
  ASSERT_LT(from, left.size()) << "no stretch of 3 s between the source's resets\n" << stdoutText;
  const std::vector<double> window(left.begin() + static_cast<std::ptrdiff_t>(from + kRate),
                                   left.begin() + static_cast<std::ptrdiff_t>(from + 3 * kRate));
  double amplitude = 0.0;
  const double residualDb = sineFitResidualDb(window, 1000.0 / kRate, amplitude);
  EXPECT_LE(residualDb, -30.0) << "tone amplitude " << amplitude;
  EXPECT_NEAR(amplitude, 0.4, 0.01);  // the input's left tone, neither scaled nor swapped
  RecordProperty("leftResidualDb", std::to_string(residualDb));
  RecordProperty("leftToneAmplitude", std::to_string(amplitude));
  std::cout << run.name << ": left 1000 Hz amplitude " << amplitude << ", residual " << residualDb << " dB\n";

  // Every group's two redundancy packets follow its 8 stream packets; in every
  // complete group two stream packets (a different pair each time) are deleted
  // and rebuilt from the other six and the recovery blocks. The rate limiter
  // drops redundancy packets that waited too long in the queue (a sender held
  // up on a busy machine) and logs how many. It logs an episode's drops once
  // it sends the next redundancy packet, so every drop ahead of the last one
  // received is in the log; the groups behind that one may have their
  // redundancy beyond the capture or dropped in an episode not yet logged when
  // the program stopped, and are left out of the count.
  ASSERT_FALSE(groups.empty()) << "no redundancy packet in the capture\n" << stdoutText;
  size_t counted = 0;  // complete groups up to the last with redundancy received
  for (size_t first = 0; first + 8 <= stream.size(); first += 8) {
    if (groups.count(stream[first].position) != 0) counted = first / 8 + 1;
  }
  long missingRedundancy = 0;
  for (size_t first = 0; first < counted * 8; first += 8) {
    const auto group = groups.find(stream[first].position);
    missingRedundancy += 2 - (group == groups.end() ? 0 : static_cast<long>(group->second.size()));
  }
  // The last counted group's second packet may have been dropped after its
  // first was sent.
  EXPECT_LE(missingRedundancy, limiterDrops + 1) << stdoutText;
  ASSERT_EQ(cauchy_256_init(), 0);
  size_t rebuiltGroups = 0;
  for (const auto& [start, members] : groups) {
    const auto found = indexOfPosition.find(start);
    ASSERT_NE(found, indexOfPosition.end()) << "redundancy for an unknown packet " << start;
    const size_t first = found->second;
    if (members.size() != 2 || first + 8 > stream.size()) continue;
    ASSERT_EQ(members[0].index, 0u);
    ASSERT_EQ(members[1].index, 1u);
    const size_t blockBytes = members[0].block.size();
    ASSERT_EQ(members[1].block.size(), blockBytes);
    ASSERT_EQ(blockBytes % 8, 0u);
    std::vector<std::vector<uint8_t>> data;
    for (size_t i = 0; i < 8; ++i) {
      ASSERT_LE(streamBytes[first + i].size(), blockBytes);
      data.push_back(paddedBlock(streamBytes[first + i], blockBytes));
    }
    std::vector<uint8_t> recovery(members[0].block);
    recovery.insert(recovery.end(), members[1].block.begin(), members[1].block.end());
    const int a = static_cast<int>(rebuiltGroups % 8);
    const int b = static_cast<int>((rebuiltGroups + 1 + rebuiltGroups / 8 % 7) % 8);
    const auto lost = rebuildTwo(8, data, a, b, recovery, blockBytes);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(unpad(lost[0]), streamBytes[first + static_cast<size_t>(a)]) << "group at " << start << ", packet " << a;
    EXPECT_EQ(unpad(lost[1]), streamBytes[first + static_cast<size_t>(b)]) << "group at " << start << ", packet " << b;
    ++rebuiltGroups;
  }
  // Groups start at the first packet; of the counted ones only those the
  // limiter took redundancy from are not rebuilt.
  EXPECT_GE(static_cast<long>(rebuiltGroups) + 1 + limiterDrops, static_cast<long>(counted)) << stdoutText;
  RecordProperty("streamPackets", static_cast<int>(stream.size()));
  RecordProperty("rebuiltGroups", static_cast<int>(rebuiltGroups));
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgramStreamTest,
                         ::testing::Values(StreamRun{"1", 0, 320, false, false, 1, "Version0"},
                                           StreamRun{"2", 1, 320, false, false, 1, "Version1"},
                                           StreamRun{"3", 2, 320, false, false, 1, "Version2"},
                                           StreamRun{"4", 3, 320, false, false, 1, "Version3"},
                                           StreamRun{"4", 3, 176, true, false, 1, "Version3Plus176"},
                                           StreamRun{"4", 3, 176, true, true, 32, "Version3PlusVbr176Noise32"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
