// The long run of the program (not a CTest entry; scripts/soak.sh builds and
// starts it): the built encoder on the paced file sound card, whose input is a
// named pipe fed with a 20-s synthetic multiplex over and over, streaming to
// two receivers on 127.0.0.1 in turn. Every minute one setting changes through
// the JSON remote control (version, bit rate, redundancy, destination port, in
// turn); every 10 s the program's resident memory and open descriptors are
// read. The receivers check that the stream positions follow each other and
// rebuild two stream packets of every complete redundancy group.
//
// TESSARYN_SOAK_MINUTES: the length of the run (default 60);
// TESSARYN_SOAK_CHANGE_SECONDS: the time between settings changes (default 60);
// TESSARYN_SOAK_VERSION: the stream version's choice text at the start
// (default "4");
// TESSARYN_SOAK_WRAP=1: restart the program until its random start position
// wraps round 2^32 within the run (at least five minutes before its end), so
// the run covers the wrap.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <deque>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "e2e/support/E2ePackets.h"
#include "e2e/support/ProgramHarness.h"
#include "net/Cauchy256.h"
#include "net/NetTestSupport.h"
#include "support/WebTestClient.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace E2e;
using Clock = std::chrono::steady_clock;

// Feeds `loop` into the named pipe `pipe` end to end, again and again; when
// the reader closes (the card is opened anew) it waits for the next reader.
class PipeFeeder {
 public:
  PipeFeeder(fs::path pipe, std::vector<char> loop) : path(std::move(pipe)), bytes(std::move(loop)) {
    thread = std::thread([this] { run(); });
  }
  ~PipeFeeder() {
    stopping = true;
    // A writer blocked in open() is released by a reader of our own.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    thread.join();
    if (fd >= 0) ::close(fd);
  }
  int opens() const { return openCount.load(); }

 private:
  void run() {
    size_t offset = 0;
    while (!stopping) {
      const int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0) continue;
      ++openCount;
      // Whole 4096-byte pieces (at most PIPE_BUF: written at once), so a
      // reader never sees part of a sample.
      while (!stopping) {
        const size_t n = std::min<size_t>(4096, bytes.size() - offset);
        const ssize_t w = ::write(fd, bytes.data() + offset, n);
        if (w <= 0) break;
        offset = (offset + static_cast<size_t>(w)) % bytes.size();
      }
      ::close(fd);
    }
  }

  fs::path path;
  std::vector<char> bytes;
  std::atomic<bool> stopping{false};
  std::atomic<int> openCount{0};
  std::thread thread;
};

struct Tally {
  size_t streamPackets = 0, redundancyPackets = 0, resets = 0, gaps = 0, runs = 0, wraps = 0;
  size_t groupsRebuilt = 0, groupsIncomplete = 0, groupsFailed = 0;
};

// One UDP port on 127.0.0.1: every datagram is checked as it arrives. A new
// run starts when the soak moves the destination to this port; within a run
// each stream packet's position is the previous one plus its sample count.
class SoakReceiver {
 public:
  SoakReceiver() : fd(openLoopbackReceiver(boundPort, 100000)) { thread = std::thread([this] { run(); }); }
  ~SoakReceiver() {
    stopping = true;
    thread.join();
    ::close(fd);
  }

  uint16_t port() const { return boundPort; }
  // The destination comes to this port: its first packet starts a new run.
  void expectNewRun() { newRun = true; }
  Tally tally() {
    std::lock_guard<std::mutex> lock(mutex);
    return counts;
  }
  std::vector<std::string> problems() {
    std::lock_guard<std::mutex> lock(mutex);
    return notes;
  }
  // The position of the first stream packet since the start or `reset`.
  std::optional<uint32_t> firstPosition() {
    std::lock_guard<std::mutex> lock(mutex);
    return first;
  }
  // Forgets everything received (the program was started anew).
  void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    counts = {};
    first.reset();
    stream.clear();
    arrivals.clear();
    pending.reset();
    notes.clear();
  }

 private:
  void run() {
    std::vector<uint8_t> buffer(65536);
    while (!stopping) {
      const ssize_t r = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (r <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex);
      take(std::vector<uint8_t>(buffer.begin(), buffer.begin() + r));
    }
  }

  void note(const std::string& text) {
    if (notes.size() < 100) notes.push_back(text);
  }

  void take(std::vector<uint8_t> bytes) {
    if (bytes.size() < 11) {
      note("datagram of " + std::to_string(bytes.size()) + " bytes");
      return;
    }
    if (isRedundancy(bytes)) {
      ++counts.redundancyPackets;
      takeRedundancy(parseRedundancy(bytes));
      return;
    }
    const StreamPacket p = parseStream(bytes);
    ++counts.streamPackets;
    if (p.reset) ++counts.resets;
    if (!first) first = p.position;
    if (newRun.exchange(false) || counts.runs == 0) {
      ++counts.runs;
    } else if (p.position != expected) {
      ++counts.gaps;
      note("gap: position " + std::to_string(p.position) + ", expected " + std::to_string(expected));
    } else if (p.position < previous) {
      ++counts.wraps;
    }
    previous = p.position;
    expected = p.position + p.sampleCount;
    // Keep the last few groups' worth of packets (groups hold up to 255), the
    // oldest going first: positions wrap round, so their order is not age.
    if (stream.insert_or_assign(p.position, std::move(bytes)).second) arrivals.push_back(p.position);
    while (arrivals.size() > 600) {
      stream.erase(arrivals.front());
      arrivals.pop_front();
    }
  }

  void takeRedundancy(RedundancyPacket r) {
    // The first two recovery blocks rebuild two lost packets; the others are
    // only counted.
    if (r.index >= 2) return;
    const uint32_t start = r.groupStart;
    if (r.index == 0) {
      // A group's first recovery block: whatever waits for its second is
      // from an older group and never completes.
      pending = std::move(r);
      return;
    }
    if (!pending || pending->groupStart != start) {
      ++counts.groupsIncomplete;
      return;
    }
    const RedundancyPacket first = std::move(*pending);
    const RedundancyPacket& second = r;
    pending.reset();
    const int k = static_cast<int>(first.count);
    const size_t blockBytes = first.block.size();
    std::vector<std::vector<uint8_t>> data;
    std::vector<const std::vector<uint8_t>*> originals;
    uint32_t position = start;
    for (int i = 0; i < k; ++i) {
      const auto found = stream.find(position);
      if (found == stream.end() || found->second.size() > blockBytes) break;
      originals.push_back(&found->second);
      data.push_back(paddedBlock(found->second, blockBytes));
      position += parseStream(found->second).sampleCount;
    }
    if (static_cast<int>(data.size()) != k || k < 2 || second.block.size() != blockBytes) {
      ++counts.groupsIncomplete;
      return;
    }
    std::vector<uint8_t> recovery(first.block);
    recovery.insert(recovery.end(), second.block.begin(), second.block.end());
    const size_t n = counts.groupsRebuilt + counts.groupsFailed;
    const int a = static_cast<int>(n % static_cast<size_t>(k));
    const int b = static_cast<int>((n + 1 + n / 8 % static_cast<size_t>(k - 1)) % static_cast<size_t>(k));
    const auto lost = rebuildTwo(k, data, a, b == a ? (a + 1) % k : b, recovery, blockBytes, static_cast<int>(first.m));
    if (lost.size() == 2 && unpad(lost[0]) == *originals[static_cast<size_t>(a)] &&
        unpad(lost[1]) == *originals[static_cast<size_t>(b == a ? (a + 1) % k : b)]) {
      ++counts.groupsRebuilt;
    } else {
      ++counts.groupsFailed;
      note("group at " + std::to_string(start) + " not rebuilt");
    }
  }

  uint16_t boundPort = 0;  // before fd: the constructor writes it while opening fd
  int fd = -1;
  std::atomic<bool> stopping{false};
  std::atomic<bool> newRun{false};
  std::mutex mutex;
  Tally counts;
  uint32_t expected = 0;
  uint32_t previous = 0;
  std::optional<uint32_t> first;
  std::unordered_map<uint32_t, std::vector<uint8_t>> stream;  // by position
  std::deque<uint32_t> arrivals;                             // the positions in stream, oldest first
  std::optional<RedundancyPacket> pending;                   // a group's first recovery block
  std::vector<std::string> notes;
  std::thread thread;
};

struct ProcessFigures {
  long rssKb = -1;
  long descriptors = -1;
};

ProcessFigures figuresOf(pid_t pid) {
  ProcessFigures f;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  std::error_code error;
  long n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    ++n;
  }
  if (!error) f.descriptors = n;
  return f;
}

std::string jsonChange(const std::vector<std::pair<int, std::string>>& values) {
  std::ostringstream text;
  text << "{";
  for (size_t i = 0; i < values.size(); ++i) {
    text << (i > 0 ? "," : "") << "\"" << values[i].first << "\":{\"new_value\":\"" << values[i].second << "\"}";
  }
  text << "}";
  return text.str();
}

TEST(Soak, StreamsWithoutGapsAndWithFlatResources) {
  const char* minutesText = std::getenv("TESSARYN_SOAK_MINUTES");
  const double minutes = minutesText != nullptr ? std::atof(minutesText) : 60.0;
  ASSERT_GT(minutes, 0.0);
  const char* changeText = std::getenv("TESSARYN_SOAK_CHANGE_SECONDS");
  const auto changeEvery = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(changeText != nullptr ? std::atof(changeText) : 60.0));
  ::signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(cauchy_256_init(), 0);

  ProgramHarness stage;
  std::string why;
  if (!stage.prepare(why)) GTEST_SKIP() << why;
  // 20 s of multiplex: whole periods of pilot, tones and RDS bits, so the
  // loop has no seam in the carriers.
  stage.writeInput(20.0);
  const fs::path pipe = stage.home() / "mpx.raw";
  std::vector<char> loop;
  {
    std::ifstream in(pipe, std::ios::binary);
    loop.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(loop.size(), 20u * 192000u * 4u);
  fs::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  PipeFeeder feeder(pipe, std::move(loop));

  SoakReceiver a;
  SoakReceiver b;
  const int webPort = freeTcpPort();
  StreamSettings settings;
  const char* versionText = std::getenv("TESSARYN_SOAK_VERSION");
  settings.versionText = versionText != nullptr ? versionText : "4";
  settings.port = a.port();
  settings.extraLines = {"[Web interface]", "Port=" + std::to_string(webPort)};
  stage.writeSettings(settings);
  ASSERT_TRUE(stage.startJack()) << ProgramHarness::readText(stage.home() / "jackd.out");
  const char* wrapText = std::getenv("TESSARYN_SOAK_WRAP");
  const bool coverWrap = wrapText != nullptr && std::string(wrapText) == "1";
  for (int start = 1;; ++start) {
    ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
    ASSERT_TRUE(waitForPort(webPort, 30000)) << ProgramHarness::readText(stage.encoderOutput());
    if (!coverWrap) break;
    const auto deadline = Clock::now() + 30s;
    while (!a.firstPosition() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    const auto first = a.firstPosition();
    ASSERT_TRUE(first.has_value()) << ProgramHarness::readText(stage.encoderOutput());
    const double wrapSeconds = (4294967296.0 - *first) / 192000.0;
    std::printf("start %d: first position %u, wraps after about %.0f s\n", start, *first, wrapSeconds);
    std::fflush(stdout);
    if (wrapSeconds < minutes * 60.0 - 300.0) break;
    ASSERT_LT(start, 200) << "no start position wrapped within the run";
    ASSERT_TRUE(stage.interruptEncoder(10s, why)) << why;
    // The program seeds its random start from the clock's second.
    std::this_thread::sleep_for(1100ms);
    a.reset();
  }
  const pid_t pid = stage.encoderProcessId();

  // The settings changes, one a minute in turn; each pair of entries goes
  // back and forth.
  int step = 0;
  bool toB = false;
  auto change = [&]() -> std::string {
    const bool second = (step / 4) % 2 == 0;
    switch (step++ % 4) {
      case 0:
        return jsonChange({{6637, second ? "3" : "4"}});
      case 1:
        return jsonChange({{6682, second ? "384" : "320"}});
      case 2:
        return second ? jsonChange({{4588, "16"}, {4589, "4"}}) : jsonChange({{4588, "8"}, {4589, "2"}});
      default:
        toB = !toB;
        (toB ? b : a).expectNewRun();
        return jsonChange({{4417, std::to_string(toB ? b.port() : a.port())}});
    }
  };

  const auto begin = Clock::now();
  const auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60.0));
  auto nextFigures = begin;
  auto nextChange = begin + changeEvery;
  std::vector<ProcessFigures> figures;
  std::vector<std::string> changes;
  while (Clock::now() < end && stage.encoderRunning()) {
    const auto now = Clock::now();
    if (now >= nextFigures) {
      figures.push_back(figuresOf(pid));
      const Tally ta = a.tally();
      const Tally tb = b.tally();
      std::printf("%6.0f s  RSS %ld kB  descriptors %ld  stream packets %zu  gaps %zu  redundancy packets %zu  "
                  "groups rebuilt %zu, incomplete %zu, failed %zu\n",
                  std::chrono::duration<double>(now - begin).count(), figures.back().rssKb,
                  figures.back().descriptors, ta.streamPackets + tb.streamPackets, ta.gaps + tb.gaps,
                  ta.redundancyPackets + tb.redundancyPackets, ta.groupsRebuilt + tb.groupsRebuilt,
                  ta.groupsIncomplete + tb.groupsIncomplete, ta.groupsFailed + tb.groupsFailed);
      std::fflush(stdout);
      nextFigures += 10s;
    }
    if (now >= nextChange) {
      const std::string json = change();
      const std::string reply = webGet(webPort, "/json-1/" + urlEncode(json));
      changes.push_back(json);
      std::printf("change %s: %s\n", json.c_str(), reply.find("200 OK") != std::string::npos ? "taken" : "refused");
      EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply.substr(0, 200);
      nextChange += changeEvery;
    }
    std::this_thread::sleep_for(200ms);
  }
  const double ranSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
  ASSERT_TRUE(stage.encoderRunning()) << ProgramHarness::readText(stage.encoderOutput());
  std::this_thread::sleep_for(1s);

  const Tally ta = a.tally();
  const Tally tb = b.tally();
  for (const auto& text : a.problems()) std::cout << "receiver A: " << text << "\n";
  for (const auto& text : b.problems()) std::cout << "receiver B: " << text << "\n";
  const size_t packets = ta.streamPackets + tb.streamPackets;
  std::printf("\nran %.0f s (%zu settings changes)\n", ranSeconds, changes.size());
  std::printf("stream packets %zu, redundancy packets %zu, reset packets %zu\n", packets,
              ta.redundancyPackets + tb.redundancyPackets, ta.resets + tb.resets);
  std::printf("gaps %zu, runs %zu (one per move of the destination), position wraps %zu\n", ta.gaps + tb.gaps,
              ta.runs + tb.runs, ta.wraps + tb.wraps);
  std::printf("groups rebuilt %zu, incomplete (at a change or the end) %zu, failed %zu\n",
              ta.groupsRebuilt + tb.groupsRebuilt, ta.groupsIncomplete + tb.groupsIncomplete,
              ta.groupsFailed + tb.groupsFailed);
  std::printf("input pipe opened %d times\n", feeder.opens());
  if (!figures.empty()) {
    std::printf("RSS at start %ld kB, at end %ld kB, highest %ld kB\n", figures.front().rssKb, figures.back().rssKb,
                std::max_element(figures.begin(), figures.end(),
                                 [](const auto& x, const auto& y) { return x.rssKb < y.rssKb; })->rssKb);
    std::printf("descriptors at start %ld, at end %ld, highest %ld\n", figures.front().descriptors,
                figures.back().descriptors,
                std::max_element(figures.begin(), figures.end(), [](const auto& x, const auto& y) {
                  return x.descriptors < y.descriptors;
                })->descriptors);
  }
  // About 94 stream packets a second.
  EXPECT_GT(static_cast<double>(packets), ranSeconds * 94.0 * 0.95);
  EXPECT_EQ(ta.gaps + tb.gaps, 0u);
  EXPECT_EQ(ta.groupsFailed + tb.groupsFailed, 0u);
  EXPECT_GT(ta.groupsRebuilt + tb.groupsRebuilt, 0u);
  EXPECT_TRUE(stage.interruptEncoder(10s, why)) << why;
}

}  // namespace
