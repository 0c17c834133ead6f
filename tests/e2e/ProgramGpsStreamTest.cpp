// The program end to end with GPS time stamps: the stage of the stream runs
// (paced file sound card, settings file, encoder child process, loopback
// receiver) plus a pseudo-terminal whose slave is the NMEA device. The test
// plays the GPS receiver: one RMC + GGA burst a second, written to the master
// shortly after each second boundary of the system clock, carrying that UTC
// second. The capture lasts until the program's stamps have settled.

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/BrowserScenario.h"
#include "e2e/support/E2ePackets.h"
#include "e2e/support/KeyFrameCadence.h"
#include "e2e/support/ProgramHarness.h"
#include "net/NetTestSupport.h"
#include "platform/Clock.h"
#include "support/MissingTool.h"
#include "support/LossReports.h"

namespace {

using namespace std::chrono_literals;
using namespace E2e;

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr int32_t kSecondsPerDay = 86400;

// "$<body>*hh\r\n" with the NMEA checksum (XOR of the body's bytes).
std::string sentence(const std::string& body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// The signed distance a - b between seconds of the day, across midnight.
int32_t secondDistance(int32_t a, int32_t b) {
  int32_t d = (a - b) % kSecondsPerDay;
  if (d > kSecondsPerDay / 2) d -= kSecondsPerDay;
  if (d < -kSecondsPerDay / 2) d += kSecondsPerDay;
  return d;
}

// A burst written this late, or with its two sentences this far apart (20 ms
// planned), or after skipped seconds: the test's own thread was held up, and
// the reader may see a jump in time or two bursts where one was sent.
constexpr int64_t kLateNs = 250'000'000;
constexpr int64_t kSplitNs = 120'000'000;

int64_t realtimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * kSecondNs + now.tv_nsec;
}

// A GPS receiver on the master side of a pseudo-terminal. Writes only; the
// master stays open until destruction, so the slave never sees a hang-up.
class NmeaFeeder {
 public:
  struct Burst {
    int64_t writtenNs;  // steady clock, after the write returned
    int32_t second;     // second of the day it carries
    int64_t lateNs;     // the first sentence's write end past the second's boundary + 20 ms
    int64_t pauseNs;    // from the first sentence's write end to the second's
    int32_t skipped;    // seconds left out before it by a late wake-up
    bool disturbed() const { return skipped > 0 || lateNs > kLateNs || pauseNs > kSplitNs; }
  };

  bool open(std::string& why) {
    termios raw{};
    cfmakeraw(&raw);  // no echo into the master while no one reads the slave
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
      why = std::string("openpty: ") + std::strerror(errno);
      return false;
    }
    // The program opens the slave by its path; the test keeps no slave descriptor.
    ::close(slave);
    slavePath = name;
    return true;
  }

  // The schedule starts now: a thread that starts late shows as a late burst.
  void start() {
    const time_t first = static_cast<time_t>(realtimeNs() / kSecondNs) + 1;
    thread = std::thread([this, first] { run(first); });
  }

  void stop() {
    stopping.store(true);
    if (thread.joinable()) thread.join();
  }

  ~NmeaFeeder() {
    stop();
    if (master >= 0) ::close(master);
  }

  const std::string& path() const { return slavePath; }

  std::vector<Burst> bursts() {
    std::lock_guard lock(mutex);
    return written;
  }

  int writeFailures() const { return failures.load(); }

 private:
  void run(time_t next) {
    int32_t skipped = 0;
    while (!stopping.load()) {
      // 20 ms after the boundary of the system-clock second `next`.
      const timespec wake{next, 20'000'000};
      while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
      }
      if (stopping.load()) break;
      tm utc{};
      gmtime_r(&next, &utc);
      char hhmmss[40], ddmmyy[40];
      std::snprintf(hhmmss, sizeof hhmmss, "%02d%02d%02d.00", utc.tm_hour, utc.tm_min, utc.tm_sec);
      std::snprintf(ddmmyy, sizeof ddmmyy, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
      const std::string rmc =
          sentence(std::string("GPRMC,") + hhmmss + ",A,4807.038,N,01131.000,E,000.0,054.7," + ddmmyy + ",003.1,W,A");
      const std::string gga =
          sentence(std::string("GPGGA,") + hhmmss + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
      // The second sentence follows a little later, as on a receiver's serial line.
      bool ok = writeAll(rmc);
      const int64_t firstEndNs = realtimeNs();
      std::this_thread::sleep_for(20ms);
      ok = writeAll(gga) && ok;
      const int64_t secondEndNs = realtimeNs();
      if (!ok) ++failures;
      const int32_t second = static_cast<int32_t>(next % kSecondsPerDay);
      {
        std::lock_guard lock(mutex);
        written.push_back({Platform::performanceCounterNs(), second,
                           firstEndNs - (static_cast<int64_t>(next) * kSecondNs + 20'000'000), secondEndNs - firstEndNs,
                           skipped});
      }
      // A late wake-up skips the seconds it missed rather than sending them late.
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const time_t following = std::max(next + 1, now.tv_sec + (now.tv_nsec < 20'000'000 ? 0 : 1));
      skipped = static_cast<int32_t>(following - next - 1);
      next = following;
    }
  }

  bool writeAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(master, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  int master = -1;
  std::string slavePath;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<int> failures{0};
  std::mutex mutex;
  std::vector<Burst> written;
};

using Burst = NmeaFeeder::Burst;

struct Stamp {
  size_t index;  // among the stream packets
  int64_t arrivalNs;
  int32_t second;
  uint32_t offset;
  int32_t due;  // the second the feed was due to have sent when the packet arrived
};

// The receiver's datagrams, each read once as it arrives: every one parses,
// stream positions are continuous and key frames keep their cadence (early
// starts are counted). Reading stops at a datagram that breaks the stream.
class StreamReader {
 public:
  StreamReader() : realMinusSteadyNs(realtimeNs() - Platform::performanceCounterNs()) {}

  bool readUpTo(const LoopbackReceiver& receiver, size_t total) {
    for (; !broken && read < total; ++read) {
      const std::vector<uint8_t> bytes = receiver.bytes(read);
      EXPECT_GE(bytes.size(), 11u) << read;
      if (bytes.size() < 11u) return stop();
      if (isRedundancy(bytes)) {
        const RedundancyPacket r = parseRedundancy(bytes);
        EXPECT_EQ(r.version, 3) << read;
        EXPECT_EQ(r.sampleCount, 2040u) << read;
        EXPECT_EQ(r.count, 8u) << read;
        EXPECT_EQ(r.m, 2u) << read;
        continue;
      }
      const StreamPacket p = parseStream(bytes);
      const bool gap = streamCount > 0 && p.position != lastPosition + 2040u;
      EXPECT_EQ(p.version, 3) << read;
      EXPECT_EQ(p.sampleCount, 2040u) << read;
      EXPECT_FALSE(gap) << "gap before datagram " << read;
      if (p.version != 3 || p.sampleCount != 2040u || gap) return stop();
      EXPECT_TRUE(p.soundcard) << read;
      EXPECT_GT(bytes.size(), p.headerBytes) << read;
      cadence.next(p.reset);
      lastPosition = p.position;
      const int64_t arrivalNs = receiver.at(read).arrivalNs;
      if (streamCount == 0) firstNs = arrivalNs;
      if (p.stamp) {
        const int64_t dueNs = arrivalNs + realMinusSteadyNs - 20'000'000;
        stamps.push_back({streamCount, arrivalNs, static_cast<int32_t>(p.stampSecond), p.stampOffset,
                          static_cast<int32_t>(dueNs / kSecondNs % kSecondsPerDay)});
      }
      ++streamCount;
    }
    return !broken;
  }

  size_t read = 0;  // datagrams
  size_t streamCount = 0;
  KeyFrameCadence cadence;  // its early starts follow resets the program reported
  int64_t firstNs = 0;  // the first stream packet's arrival
  std::vector<Stamp> stamps;

 private:
  bool stop() {
    broken = true;
    return false;
  }

  int64_t realMinusSteadyNs;
  uint32_t lastPosition = 0;
  bool broken = false;
};

// The last burst written before `ns`, or -1.
long burstBefore(const std::vector<Burst>& bursts, int64_t ns) {
  const auto after = std::upper_bound(bursts.begin(), bursts.end(), ns,
                                      [](int64_t t, const Burst& burst) { return t < burst.writtenNs; });
  return static_cast<long>(after - bursts.begin()) - 1;
}

// Whether a stamp carries the second fed last before its packet arrived, give
// or take `tolerance`. After a disturbed feed also the one fed before that (a
// stamp sent before a jump in the feed may arrive after it) or the one due
// (the program keeps stamping while the feeder is held up).
bool carriesFedSecond(const Stamp& stamp, const std::vector<Burst>& bursts, int tolerance, bool feedDisturbed) {
  const long k = burstBefore(bursts, stamp.arrivalNs);
  const auto near = [&](int32_t second) { return std::abs(secondDistance(stamp.second, second)) <= tolerance; };
  return stamp.second < kSecondsPerDay && stamp.offset < 2040u * 16u && k >= 0 &&
         (near(bursts[k].second) || (feedDisturbed && ((k > 0 && near(bursts[k - 1].second)) || near(stamp.due))));
}

// One GPS second after `previous`: the next second, some 94 stream packets on.
bool follows(const Stamp& previous, const Stamp& stamp) {
  const size_t spacing = stamp.index - previous.index;
  return spacing >= 93u && spacing <= 95u && stamp.second == (previous.second + 1) % kSecondsPerDay;
}

using LossReports::kCardOverflow;
using LossReports::kSourceReset;
using LossReports::occurrences;

// The program's reports of lost input: JACK's client missed cycles, or the
// encoder fell behind the card and the source reset its input.
size_t lostInputReports(const std::string& output) {
  return occurrences(output, kCardOverflow) + occurrences(output, kSourceReset);
}

double secondsBetween(int64_t fromNs, int64_t toNs) { return static_cast<double>(toNs - fromNs) / kSecondNs; }

TEST(ProgramGpsStreamTest, StampsFollowTheFedGpsSecondsOnceLocked) {
  ProgramHarness stage;
  std::string why;
  if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  NmeaFeeder gps;
  ASSERT_TRUE(gps.open(why)) << why;

  // The capture lasts until the stamps have settled; this is its hang guard,
  // from the program's start. A machine that starves the program loses its
  // input until the load eases, and the stamps settle only after that.
  constexpr double kLimitSeconds = 540.0;
  // Good stamps in a row, after the last disturbance, that end the capture.
  constexpr size_t kSettledRun = 30;
  // The card's input never runs dry, however long the capture.
  PacedCardInput input;
  ASSERT_TRUE(feedStageInput(stage, input, why)) << why;
  // About 118 datagrams a second (94 stream, 24 redundancy) up to the hang guard.
  LoopbackReceiver receiver(static_cast<size_t>(kLimitSeconds * 130.0), 64u << 20);
  StreamSettings settings;
  settings.versionText = "4";
  settings.bitrate = 320;
  settings.port = receiver.port();
  settings.extraLines = {"Korvel Tessaryn GPS NMEA device=Other input",
                         "Korvel Tessaryn GPS NMEA device name=" + gps.path(), "Enable GPS time encoding=1"};
  stage.writeSettings(settings);
  ASSERT_TRUE(stage.startJack());

  gps.start();
  const int64_t startNs = Platform::performanceCounterNs();
  ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
  ASSERT_TRUE(receiver.waitForCount(1)) << stage.startReport();  // a hang guard

  // On a loaded machine the feeder may be held up, and the program may lose
  // input and report it: JACK's client misses cycles, or an encoder slowed by
  // a sanitizer falls behind the card. Either may cost the aligner its lock. The capture ends once the stamps hold a run of good ones that
  // arrived after the feed's last disturbance. Lost input only widens what a
  // good stamp is: on a machine that loses a little every few seconds the
  // aligner keeps its lock, and a lost lock breaks the run by itself.
  StreamReader stream;
  std::vector<Burst> bursts;
  size_t overflows = 0;
  int64_t sinceNs = startNs;     // the feed's last disturbance seen
  int64_t firstOverflowNs = -1;  // when lost input was first seen
  int64_t endNs = startNs;       // the capture's end
  bool settled = false;
  const int64_t limitNs = startNs + static_cast<int64_t>(kLimitSeconds) * kSecondNs;
  while (!settled) {
    endNs = Platform::performanceCounterNs();
    if (endNs >= limitNs || !stream.readUpTo(receiver, receiver.count())) break;
    const size_t seen = lostInputReports(stage.readText(stage.encoderOutput()));
    if (seen > overflows) {
      overflows = seen;
      if (firstOverflowNs < 0) firstOverflowNs = endNs;
    }
    bursts = gps.bursts();
    bool feedDisturbed = false;
    for (const Burst& burst : bursts) {
      if (burst.disturbed()) sinceNs = std::max(sinceNs, burst.writtenNs);
      feedDisturbed = feedDisturbed || burst.disturbed();
    }
    // Stamps that arrived before the last burst was written: the second fed before each is known.
    const int64_t fedUntilNs = bursts.empty() ? startNs : bursts.back().writtenNs;
    size_t run = 0;
    for (size_t s = stream.stamps.size(); s-- > 0 && run < kSettledRun;) {
      const Stamp& stamp = stream.stamps[s];
      if (stamp.arrivalNs > fedUntilNs) continue;
      if (stamp.arrivalNs <= sinceNs || !carriesFedSecond(stamp, bursts, overflows > 0 ? 2 : 1, feedDisturbed)) break;
      if (run > 0 && !follows(stamp, stream.stamps[s + 1])) break;
      ++run;
    }
    settled = run >= kSettledRun;
    if (!settled) std::this_thread::sleep_for(100ms);
  }

  EXPECT_TRUE(stage.interruptEncoder(20s, why)) << why;  // a hang guard
  gps.stop();
  bursts = gps.bursts();

  const std::string stdoutText = stage.readText(stage.encoderOutput());
  // The stamps follow the card's audio in real time: a program starved below
  // it loses input and says so, and every failure below then says that first.
  const std::string behind = fellBehindNote(stdoutText);
  std::optional<::testing::ScopedTrace> behindTrace;
  if (!behind.empty()) behindTrace.emplace(__FILE__, __LINE__, behind);
  EXPECT_TRUE(settled) << behind << "no run of " << kSettledRun << " good stamps after the last disturbance within "
                       << kLimitSeconds << " s\n"
                       << stdoutText;
  EXPECT_NE(stdoutText.find("Successfully opened NMEA device " + gps.path()), std::string::npos) << stdoutText;
  const bool inputLost = lostInputReports(stdoutText) > 0;
  std::string feedDisturbances;
  int64_t firstDisturbanceNs = firstOverflowNs;
  for (const Burst& burst : bursts) {
    if (!burst.disturbed()) continue;
    if (firstDisturbanceNs < 0 || burst.writtenNs < firstDisturbanceNs) firstDisturbanceNs = burst.writtenNs;
    char text[120];
    std::snprintf(text, sizeof text, "%s%.1f s: %lld ms late, %lld ms pause, %d skipped",
                  feedDisturbances.empty() ? "" : "; ", secondsBetween(startNs, burst.writtenNs),
                  static_cast<long long>(burst.lateNs / 1'000'000), static_cast<long long>(burst.pauseNs / 1'000'000),
                  burst.skipped);
    feedDisturbances += text;
  }
  const bool feedDisturbed = !feedDisturbances.empty();
  // The reader takes a "$" after a pause of 150 ms for a new burst. A reader
  // held up between the two sentences of one burst (20 ms apart when written)
  // reads the same second twice and says so ("previous N, new N"). Any other
  // jump needs a disturbed feed.
  size_t timestampJumps = 0, repeatedSeconds = 0;
  {
    const std::regex jump("Unexpected GPS timestamp received, previous ([0-9]+), new ([0-9]+)");
    for (auto it = std::sregex_iterator(stdoutText.begin(), stdoutText.end(), jump); it != std::sregex_iterator(); ++it) {
      ++timestampJumps;
      if ((*it)[1] == (*it)[2]) ++repeatedSeconds;
    }
  }
  const bool disturbed = feedDisturbed || inputLost || repeatedSeconds > 0;
  RecordProperty("feedDisturbances", feedDisturbed ? feedDisturbances : "none");
  RecordProperty("inputOverflows", static_cast<int>(occurrences(stdoutText, kCardOverflow)));
  RecordProperty("sourceResets", static_cast<int>(occurrences(stdoutText, kSourceReset)));
  RecordProperty("repeatedSeconds", static_cast<int>(repeatedSeconds));
  RecordProperty("captureSeconds", std::to_string(secondsBetween(startNs, endNs)));

  // A jump in the feed, or a burst read as two, makes the reader resynchronise;
  // audio that falls behind the feed after lost input makes the aligner find
  // the pulses out of sync. Either way it locks again, so only then may the
  // stamps come in several runs.
  std::vector<std::string> badLines = {"Not enough audio data", "Packet too large",   "GPS pulse: expected",
                                       "Large pulse offset",    "Unexpected EOF", "NMEA device " + gps.path() + ":"};
  if (!feedDisturbed) {
    EXPECT_EQ(timestampJumps, repeatedSeconds) << stdoutText;
  }
  if (!disturbed) badLines.push_back("GPS pulses out of sync");
  for (const std::string& bad : badLines)
    EXPECT_EQ(stdoutText.find(bad), std::string::npos) << bad << "\n" << stdoutText;
  // A watchdog report once the card streams is a stall; before its first open
  // it only says that a slow start-up took the card that long to open.
  const size_t opened = stdoutText.find("Successfully opened sound card");
  EXPECT_EQ(stdoutText.find("watchdog timeout", opened == std::string::npos ? 0 : opened), std::string::npos)
      << stdoutText;
  // A full buffer only at the source's input, each time reset and reported;
  // the encoder starts over with a reset section only then.
  EXPECT_TRUE(LossReports::fullBuffersAreSourceResets(stdoutText)) << stdoutText;
  EXPECT_LE(stream.cadence.earlyStarts(), LossReports::sourceResets(stdoutText)) << stdoutText;
  EXPECT_EQ(gps.writeFailures(), 0);
  // A burst for every second of the capture, or one skipped for it.
  size_t fedSeconds = bursts.size();
  for (const Burst& burst : bursts) fedSeconds += static_cast<size_t>(burst.skipped);
  EXPECT_GE(fedSeconds, static_cast<size_t>(secondsBetween(startNs, endNs)));

  // The stream kept pace with the card from its first packet to the end of the
  // capture, behind by no more than the pipeline holds unless input was lost.
  const double audioSeconds = static_cast<double>(stream.streamCount) * 2040.0 / 192000.0;
  const double spanSeconds = secondsBetween(stream.firstNs, endNs);
  EXPECT_GE(audioSeconds, inputLost ? spanSeconds / 2.0 : spanSeconds - 3.0) << spanSeconds << " s of capture";
  RecordProperty("streamPackets", static_cast<int>(stream.streamCount));
  RecordProperty("streamBehindSeconds", std::to_string(spanSeconds - audioSeconds));

  // No stamp before the reader's clock model and the aligner have settled;
  // then one every GPS second until the end, at the fed second.
  const std::vector<Stamp>& stamps = stream.stamps;
  ASSERT_FALSE(stamps.empty()) << stdoutText;
  const double firstStampSeconds = secondsBetween(startNs, stamps.front().arrivalNs);
  EXPECT_GE(firstStampSeconds, 30.0);
  // Counted from the card's first packet: a slow start-up is no fault.
  if (firstDisturbanceNs < 0 || firstDisturbanceNs > stamps.front().arrivalNs) {
    EXPECT_LE(secondsBetween(stream.firstNs, stamps.front().arrivalNs), 65.0);
  }
  if (!disturbed) {
    EXPECT_LT(stream.streamCount - stamps.back().index, 96u) << "stamps ended before the capture";
  }
  // Behind by lost audio, a stamp may trail the feed by one more second
  // before the aligner notices.
  const int tolerance = inputLost ? 2 : 1;
  size_t runs = 1, runStart = 0;
  for (size_t s = 0; s < stamps.size(); ++s) {
    const Stamp& stamp = stamps[s];
    const long k = burstBefore(bursts, stamp.arrivalNs);
    SCOPED_TRACE("stamp " + std::to_string(s) + " at " + std::to_string(secondsBetween(startNs, stamp.arrivalNs)) +
                 " s, second " + std::to_string(stamp.second) + ", offset " + std::to_string(stamp.offset) + ", fed " +
                 std::to_string(k >= 0 ? bursts[k].second : -1) + ", due " + std::to_string(stamp.due));
    EXPECT_TRUE(carriesFedSecond(stamp, bursts, tolerance, feedDisturbed));
    if (s == 0) continue;
    // A new lock after a disturbance starts a new run of stamps.
    if (disturbed && stamp.index - stamps[s - 1].index > 95u) {
      ++runs;
      runStart = s;
    } else {
      EXPECT_TRUE(follows(stamps[s - 1], stamp))
          << "after " << stamps[s - 1].second << ", " << stamp.index - stamps[s - 1].index << " packets before";
    }
  }
  EXPECT_GE(stamps.size() - runStart, kSettledRun) << "stamps in the last run";
  RecordProperty("stamps", static_cast<int>(stamps.size()));
  RecordProperty("stampRuns", static_cast<int>(runs));
  RecordProperty("firstStampSeconds", std::to_string(firstStampSeconds));
  RecordProperty("startupSeconds", std::to_string(secondsBetween(startNs, stream.firstNs)));
}

}  // namespace
