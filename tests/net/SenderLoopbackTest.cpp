// The sender end to end over real UDP sockets on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "net/CauchyTestSupport.h"
#include "net/NetTestSupport.h"
#include "net/PacingSchedule.h"
#include "net/TRPParser.h"
#include "support/LossReports.h"

namespace {

using namespace std::chrono_literals;

void sleepUntil(std::chrono::steady_clock::time_point t) { std::this_thread::sleep_until(t); }

// Writes `count` synthetic payloads of `bytes` bytes, one every `period`. With
// catchUp, a late test thread makes up for lost time in a burst (the offered
// rate is exact); without, it never offers more than one packet per period.
// `startedNs` receives the clock reading taken before each write.
void writeAtCadence(TRPSender& sender, int count, size_t bytes, std::chrono::microseconds period,
                    uint32_t firstSequence = 0, bool catchUp = true, std::vector<int64_t>* startedNs = nullptr) {
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const auto payload = syntheticPayload(firstSequence + static_cast<uint32_t>(i), bytes);
    if (startedNs != nullptr) startedNs->push_back(Platform::performanceCounterNs());
    writeSynthetic(sender, payload);
    next += period;
    if (!catchUp) next = std::max(next, std::chrono::steady_clock::now());
    sleepUntil(next);
  }
}

struct Sorted {
  std::vector<std::vector<uint8_t>> stream;
  std::vector<std::vector<uint8_t>> redundancy;
};

Sorted sortReceived(const LoopbackReceiver& receiver) {
  Sorted sorted;
  for (size_t i = 0; i < receiver.count(); ++i) {
    auto bytes = receiver.bytes(i);
    (parseTrp(bytes).redundancy ? sorted.redundancy : sorted.stream).push_back(std::move(bytes));
  }
  return sorted;
}

TEST(SenderLoopback, StreamAndRedundancyPacketsArriveInTheirFormat) {
  NetFixtureConfig fixture;
  auto& settings = fixture.config.encoderSettings;
  settings.redundancySpan = 64;
  settings.redundancyOverhead = 4;
  LoopbackReceiver receiver;
  TRPSender sender(&fixture.config);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, receiver.portText(), 0), nullptr);
  constexpr int kPackets = 2000;
  for (int i = 0; i < kPackets; ++i) {
    const size_t bytes = 417 + (i * 37) % 50 - 25;  // about 417 bytes, varying so that padding is exercised
    writeSynthetic(sender, syntheticPayload(static_cast<uint32_t>(i), bytes));
    std::this_thread::sleep_for(1ms);
    // A sending thread held up by the machine leaves room in the ring.
    while (sender.packetRing().size() > 64) std::this_thread::sleep_for(200us);
  }
  const size_t expected = kPackets + (kPackets / 64) * 4;
  ASSERT_TRUE(receiver.waitForCount(expected));

  std::vector<std::vector<uint8_t>> group;
  uint32_t sequence = 0;
  uint32_t previousPosition = 0;
  size_t i = 0;
  while (i < receiver.count()) {
    const auto bytes = receiver.bytes(i++);
    const ParsedPacket p = parseTrp(bytes);
    ASSERT_FALSE(p.redundancy) << "redundancy packet out of place at " << i - 1;
    ASSERT_EQ(p.version, 3u);
    EXPECT_EQ(p.padding, 0u);
    EXPECT_TRUE(p.soundCard);
    EXPECT_EQ(p.sampleCount, 2040u);
    const size_t payloadBytes = 417 + (sequence * 37) % 50 - 25;
    const auto payload = syntheticPayload(sequence, payloadBytes);
    ASSERT_EQ(bytes.size(), p.headerBytes + payloadBytes);
    ASSERT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin() + p.headerBytes)) << sequence;
    if (sequence > 0) {
      EXPECT_EQ(p.position, previousPosition + 2040u);
    }
    previousPosition = p.position;
    ++sequence;
    group.push_back(bytes);
    if (group.size() < 64) continue;

    const auto recovery = expectedRecovery(group, 4);
    const uint32_t start = parseTrp(group.front()).position;
    for (uint32_t j = 0; j < 4; ++j) {
      ASSERT_LT(i, receiver.count());
      const auto r = receiver.bytes(i++);
      const ParsedPacket h = parseTrp(r);
      ASSERT_TRUE(h.redundancy);
      EXPECT_EQ(h.version, 3u);
      EXPECT_EQ(h.position, start);
      EXPECT_EQ(h.sampleCount, 2040u);
      EXPECT_EQ(h.index, j);
      EXPECT_EQ(h.packetCount, 64u);
      EXPECT_EQ(h.redundancyCount, 4u);
      EXPECT_EQ(std::vector<uint8_t>(r.begin() + 11, r.end()), recovery[j]);
    }
    group.clear();
  }
  EXPECT_EQ(sequence, static_cast<uint32_t>(kPackets));
}

// Random redundancy pauses and oversize payloads: every redundancy packet still
// covers exactly the consecutive stream packets in front of it.
TEST(SenderLoopback, RegressionGroupsStayConsecutiveUnderSwitchingAndOversizePackets) {
  NetFixtureConfig fixture;
  auto& settings = fixture.config.encoderSettings;
  LoopbackReceiver receiver;
  TRPSender sender(&fixture.config);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, receiver.portText(), 0), nullptr);
  const unsigned seed = 20261214;
  SCOPED_TRACE("seed=" + std::to_string(seed));
  std::srand(seed);
  size_t written = 0;
  for (int i = 0; i < 1500; ++i) {
    const bool on = std::rand() % 10 != 0;
    settings.redundancySpan = on ? 4 : 0;
    settings.redundancyOverhead = on ? 2 : 0;
    const bool oversize = std::rand() % 25 == 0;
    const auto payload = syntheticPayload(static_cast<uint32_t>(i), oversize ? 4090 : 100 + std::rand() % 300);
    if (writeSynthetic(sender, payload) != 0) ++written;
    while (sender.packetRing().size() > 64) std::this_thread::sleep_for(200us);
  }
  ASSERT_TRUE(receiver.waitForCount(written));
  receiver.waitForQuiet(0.2);

  std::vector<std::vector<uint8_t>> recent;  // stream packets since the last redundancy packet
  std::vector<std::vector<uint8_t>> group;
  size_t redundancyPackets = 0;
  for (size_t i = 0; i < receiver.count(); ++i) {
    const auto bytes = receiver.bytes(i);
    const ParsedPacket p = parseTrp(bytes);
    if (!p.redundancy) {
      recent.push_back(bytes);
      continue;
    }
    ++redundancyPackets;
    if (p.index == 0) {
      ASSERT_GE(recent.size(), 4u);
      group.assign(recent.end() - 4, recent.end());
      recent.clear();
    }
    ASSERT_EQ(p.packetCount, 4u);
    for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(parseTrp(group[n]).position, p.position + n * 2040u) << i;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 11, bytes.end()), expectedRecovery(group, 2)[p.index]);
  }
  EXPECT_GT(redundancyPackets, 100u);
}

TEST(SenderLoopback, DefaultLimitPassesAnOfferedLoadBelowIt) {
  NetFixtureConfig fixture;
  auto& settings = fixture.config.encoderSettings;
  settings.redundancySpan = 64;
  settings.redundancyOverhead = 4;
  settings.rateLimit = 55000;
  LoopbackReceiver receiver;
  TRPSender sender(&fixture.config);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, receiver.portText(), 0), nullptr);
  constexpr int kPackets = 470;  // 5 s of blocks, 7 whole groups
  constexpr size_t kGroups = kPackets / 64;
  std::vector<int64_t> writtenNs;
  writeAtCadence(sender, kPackets, 417, 10625us, 0, false, &writtenNs);

  // Every stream packet arrives, in order; the redundancy packets of each
  // group arrive before the next group's first stream packet.
  const auto streamPackets = [&] {
    size_t n = 0;
    for (size_t i = 0; i < receiver.count(); ++i) n += parseTrp(receiver.bytes(i)).redundancy ? 0 : 1;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return streamPackets() >= static_cast<size_t>(kPackets); }, kHangGuardSeconds));
  ASSERT_EQ(streamPackets(), static_cast<size_t>(kPackets));
  std::vector<size_t> streamIndex;         // receiver index of each stream packet
  std::map<uint32_t, size_t> redundancyOf;  // group start position -> redundancy packets
  uint32_t largest = 0;
  for (size_t i = 0; i < receiver.count(); ++i) {
    const ParsedPacket p = parseTrp(receiver.bytes(i));
    largest = std::max(largest, receiver.at(i).length);
    if (p.redundancy) {
      ++redundancyOf[p.position];
    } else {
      streamIndex.push_back(i);
    }
  }

  // Below the limit an on-time sender drops nothing. The limiter rightly drops
  // a redundancy packet that could no longer leave within the allowed delay
  // after its group was written, and it logs that, so a sender held up on a
  // busy machine may lose some. Such a drop happens after that moment, and the
  // group's next stream packet leaves after the drop: a group that lost
  // redundancy while that packet arrived earlier lost it to a wrong limit.
  const int64_t allowedNs = int64_t{allowedDelayMs(settings.sampleRate, settings.bitRateKbps, 4, 55000)} * 1'000'000;
  const int64_t groupBytesNs = transmissionTimeNs(4u * largest, 55000);
  size_t missing = 0;
  for (size_t g = 0; g < kGroups; ++g) {
    const uint32_t start = parseTrp(receiver.bytes(streamIndex[g * 64])).position;
    const size_t lost = 4 - std::min<size_t>(4, redundancyOf[start]);
    EXPECT_EQ(redundancyOf[start], 4 - lost) << "group " << g;
    if (lost == 0) continue;
    missing += lost;
    const int64_t lateFrom = writtenNs[g * 64 + 63] + allowedNs - groupBytesNs;
    EXPECT_GT(receiver.at(streamIndex[g * 64 + 64]).arrivalNs, lateFrom)
        << "group " << g << " lost " << lost << " redundancy packets while the sender kept its pace";
  }
  long logged = 0;
  for (const std::string& line : fixture.sink->matching(LossReports::kRateLimiterDrop)) {
    logged += LossReports::rateLimiterDrops(line);
  }
  // A drop is logged when the next redundancy packet is sent, so the last ones may not be yet.
  EXPECT_LE(logged, static_cast<long>(missing));
  RecordProperty("droppedRedundancy", static_cast<int>(missing));
  EXPECT_EQ(receiver.count(), kPackets + kGroups * 4 - missing);
  EXPECT_TRUE(fixture.sink->waitFor("Enabling rate limiter: max 55000 bytes per second"));
  EXPECT_EQ(fixture.sink->count("Enabling rate limiter"), 1u);
}

TEST(SenderLoopback, OverloadDropsOnlyRedundancyPacketsAndKeepsTheLimit) {
  NetFixtureConfig fixture;
  auto& settings = fixture.config.encoderSettings;
  settings.redundancySpan = 4;
  settings.redundancyOverhead = 4;
  constexpr uint32_t kLimit = 50000;
  settings.rateLimit = kLimit;
  LoopbackReceiver receiver;
  TRPSender sender(&fixture.config);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, receiver.portText(), 0), nullptr);
  constexpr int kPackets = 940;  // 10 s of blocks
  writeAtCadence(sender, kPackets, 417, 10625us);
  // The limiter drops only redundancy packets: every stream packet arrives.
  // Those of the last group follow them out of the ring.
  const auto streamPackets = [&] {
    size_t n = 0;
    for (size_t i = 0; i < receiver.count(); ++i) n += parseTrp(receiver.bytes(i)).redundancy ? 0 : 1;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return streamPackets() >= kPackets && sender.packetRing().size() == 0; }));
  receiver.waitForQuiet(0.3);

  const Sorted sorted = sortReceived(receiver);
  ASSERT_EQ(sorted.stream.size(), static_cast<size_t>(kPackets));
  for (size_t i = 1; i < sorted.stream.size(); ++i) {
    ASSERT_EQ(parseTrp(sorted.stream[i]).position, parseTrp(sorted.stream[i - 1]).position + 2040u) << i;
  }
  const size_t missing = (kPackets / 4) * 4 - sorted.redundancy.size();
  EXPECT_GT(missing, 0u);

  ASSERT_TRUE(fixture.sink->waitFor(LossReports::kRateLimiterDrop));
  std::this_thread::sleep_for(300ms);
  size_t reported = 0;
  for (const std::string& line : fixture.sink->matching(LossReports::kRateLimiterDrop)) {
    const long n = LossReports::rateLimiterDrops(line);
    EXPECT_GT(n, 0) << line;
    reported += static_cast<size_t>(n);
  }
  EXPECT_GT(reported, 0u);
  EXPECT_LE(reported, missing);

  uint64_t bytes = 0;
  for (size_t i = 0; i < receiver.count(); ++i) bytes += receiver.at(i).length;
  // Between the kernel's stamps: a receiver thread held up at the first datagram
  // would shorten the span it measured and make the rate look too high.
  const double seconds = static_cast<double>(receiver.at(receiver.count() - 1).kernelNs - receiver.at(0).kernelNs) / 1e9;
  EXPECT_LE(static_cast<double>(bytes), 1.02 * kLimit * seconds + 8192) << "seconds " << seconds;
}

TEST(SenderLoopback, LimiterSwitchesAreLoggedOnceAndNothingIsDroppedWithoutALimit) {
  NetFixtureConfig fixture;
  auto& settings = fixture.config.encoderSettings;
  settings.redundancySpan = 2;
  settings.redundancyOverhead = 2;
  LoopbackReceiver receiver;
  TRPSender sender(&fixture.config);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, receiver.portText(), 0), nullptr);
  // The stream packets that arrived, and the redundancy packets of each group
  // by the group's place in the stream (its first packet's position).
  struct Tally {
    size_t stream = 0;
    uint32_t firstPosition = 0;
    std::map<uint32_t, size_t> redundancyOf;
  };
  const auto tally = [&] {
    Tally t;
    for (size_t i = 0; i < receiver.count(); ++i) {
      const ParsedPacket p = parseTrp(receiver.bytes(i));
      if (p.redundancy) {
        ++t.redundancyOf[p.position];
      } else if (t.stream++ == 0) {
        t.firstPosition = p.position;
      }
    }
    return t;
  };
  // Each phase's stream packets have all arrived and the ring is empty.
  const auto sentUpTo = [&](size_t streamPackets) {
    return eventually([&] { return tally().stream >= streamPackets && sender.packetRing().size() == 0; },
                      kHangGuardSeconds);
  };
  // Bursts far above any limit: nothing may be dropped while L = 0.
  for (int i = 0; i < 40; ++i) writeSynthetic(sender, syntheticPayload(i, 1500));
  ASSERT_TRUE(sentUpTo(40));
  settings.rateLimit = 55000;
  writeAtCadence(sender, 20, 417, 20ms, 40, false);  // below the limit with its redundancy
  // Every one of them has left under the limit before it is switched off. A
  // sender held up past the allowed delay by a busy machine rightly drops
  // redundancy packets of these groups.
  ASSERT_TRUE(sentUpTo(60));
  settings.rateLimit = 0;
  for (int i = 60; i < 100; ++i) writeSynthetic(sender, syntheticPayload(i, 1500));
  ASSERT_TRUE(sentUpTo(100));
  receiver.waitForQuiet(0.2);
  const Tally t = tally();
  EXPECT_EQ(t.stream, 100u);
  // Every group written without a limit has both its redundancy packets.
  for (uint32_t group = 0; group < 50; ++group) {
    const size_t redundancy = t.redundancyOf.count(t.firstPosition + group * 2 * 2040u) != 0
                                  ? t.redundancyOf.at(t.firstPosition + group * 2 * 2040u)
                                  : 0;
    if (group >= 20 && group < 30) {
      EXPECT_LE(redundancy, 2u) << "group " << group;
    } else {
      EXPECT_EQ(redundancy, 2u) << "group " << group;
    }
  }
  ASSERT_TRUE(fixture.sink->waitFor("Rate limiter disabled"));
  EXPECT_EQ(fixture.sink->count("Enabling rate limiter: max 55000 bytes per second"), 1u);
  EXPECT_EQ(fixture.sink->count("Rate limiter disabled"), 1u);
}

TEST(SenderLoopback, AScheduleFarAheadIsReportedOnceAndSendsAtOnce) {
  NetFixtureConfig fixture;
  fixture.collectPosts();
  // At 2000 bytes a second the second large packet is due 2 s after the first,
  // so it finds the schedule more than 100 ms ahead however long this thread or
  // the sender's is held up between the two.
  fixture.config.encoderSettings.rateLimit = 2000;
  LoopbackReceiver receiver;
  TRPSender sender(&fixture.config);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, receiver.portText(), 0), nullptr);
  writeSynthetic(sender, syntheticPayload(0, 40));
  ASSERT_TRUE(receiver.waitForCount(1));
  std::this_thread::sleep_for(20ms);
  writeSynthetic(sender, syntheticPayload(1, 4086));
  writeSynthetic(sender, syntheticPayload(2, 4086));
  ASSERT_TRUE(receiver.waitForCount(3));
  receiver.waitForQuiet(0.3);
  // Sent at once, not when the schedule said.
  EXPECT_LT(receiver.at(2).kernelNs - receiver.at(1).kernelNs, 1000000000);
  ASSERT_TRUE(fixture.sink->waitFor("Unexpected clock value (NTP sync?), offset "));
  const auto posts = fixture.posts("Unexpected clock value (NTP sync?), offset ");
  ASSERT_EQ(posts.size(), 1u);
  const std::string& post = posts.front();
  const int64_t offset = std::stoll(post.substr(post.find("offset ") + 7));
  EXPECT_GT(offset, 100000000);
  EXPECT_EQ(fixture.sink->count("Unexpected clock value", TessaLogger::kCritical), 1u);
}

TEST(SenderLoopback, EveryDestinationGetsTheSameBytesAndFailuresAreReportedOnce) {
  NetFixtureConfig fixture;
  fixture.collectPosts();
  LoopbackReceiver first;
  LoopbackReceiver second;
  TRPSender sender(&fixture.config);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, first.portText(), 0), nullptr);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, second.portText(), 1), nullptr);
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, "9", 2, false), nullptr);  // never opened
  ASSERT_NE(addLoopbackDestination(sender, fixture.config, "0", 3), nullptr);         // sendto fails (EINVAL)
  for (int i = 0; i < 100; ++i) {
    writeSynthetic(sender, syntheticPayload(i, 200));
    while (sender.packetRing().size() > 32) std::this_thread::sleep_for(200us);
  }
  ASSERT_TRUE(first.waitForCount(100));
  ASSERT_TRUE(second.waitForCount(100));
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(first.bytes(i), second.bytes(i)) << i;
  ASSERT_TRUE(fixture.sink->waitFor("Error sending data to socket!"));
  ASSERT_TRUE(fixture.sink->waitFor("Discarding packets to send, socket is not open"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fixture.sink->count("Discarding packets to send, socket is not open", TessaLogger::kWarning), 1u);
  EXPECT_EQ(fixture.sink->count("Error sending data to socket! ", TessaLogger::kWarning), 1u);
  const auto posts = fixture.posts("Error sending data to socket! ");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts.front().find("(" + std::to_string(EINVAL) + ")"), std::string::npos) << posts.front();
}

TEST(SenderLoopback, ConstructionAndDestructionNeverHang) {
  NetFixtureConfig fixture;
  LoopbackReceiver receiver;
  const std::vector<uint8_t> payload = syntheticPayload(0, 1000);
  for (int cycle = 0; cycle < 200; ++cycle) {
    const int variant = cycle % 3;
    fixture.config.encoderSettings.rateLimit = variant == 1 ? 55000 : 0;
    TRPSender sender(&fixture.config);
    if (variant == 1) {
      for (int i = 0; i < 20; ++i) writeSynthetic(sender, payload);
    } else if (variant == 2) {
      ASSERT_NE(addLoopbackDestination(sender, fixture.config, receiver.portText(), cycle), nullptr);
      writeSynthetic(sender, payload);
    }
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fixture.sink->count("Sender "), 0u);
}

}  // namespace
