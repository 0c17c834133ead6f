// The program end to end with GPS time stamps: the stage of the stream runs
// (paced file sound card, settings file, encoder child process, loopback
// receiver) plus a pseudo-terminal whose slave is the NMEA device. The test
// plays the GPS receiver: one RMC + GGA burst a second, written to the master
// shortly after each second boundary of the system clock, carrying that UTC
// second.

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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/E2ePackets.h"
#include "e2e/support/ProgramHarness.h"
#include "net/NetTestSupport.h"
#include "platform/Clock.h"
#include "support/MissingTool.h"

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

// A GPS receiver on the master side of a pseudo-terminal. Writes only; the
// master stays open until destruction, so the slave never sees a hang-up.
class NmeaFeeder {
 public:
  struct Burst {
    int64_t writtenNs;  // steady clock, after the write returned
    int32_t second;     // second of the day it carries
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

  void start() {
    thread = std::thread([this] { run(); });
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
  void run() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t next = now.tv_sec + 1;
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
      std::this_thread::sleep_for(20ms);
      ok = writeAll(gga) && ok;
      if (!ok) ++failures;
      const int32_t second = static_cast<int32_t>(next % kSecondsPerDay);
      {
        std::lock_guard lock(mutex);
        written.push_back({Platform::performanceCounterNs(), second});
      }
      // A late wake-up skips the seconds it missed rather than sending them late.
      clock_gettime(CLOCK_REALTIME, &now);
      next = std::max(next + 1, now.tv_sec + (now.tv_nsec < 20'000'000 ? 0 : 1));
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

TEST(ProgramGpsStreamTest, StampsFollowTheFedGpsSecondsOnceLocked) {
  ProgramHarness stage;
  std::string why;
  if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  NmeaFeeder gps;
  ASSERT_TRUE(gps.open(why)) << why;

  constexpr double kCaptureSeconds = 70.0;  // from the program's start
  // Longer than start-up plus the capture, so the file never runs dry.
  stage.writeInput(kCaptureSeconds + 8.0);
  // About 118 datagrams a second (94 stream, 24 redundancy) for 70 s: well
  // within the receiver's 30000 entries and 32 MiB.
  LoopbackReceiver receiver;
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
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCaptureSeconds);
  ASSERT_TRUE(receiver.waitForCount(1, 20.0)) << stage.readText(stage.encoderOutput());
  std::this_thread::sleep_until(end);
  const size_t total = receiver.count();

  EXPECT_TRUE(stage.interruptEncoder(5s, why)) << why;
  gps.stop();

  const std::string stdoutText = stage.readText(stage.encoderOutput());
  EXPECT_NE(stdoutText.find("Successfully opened NMEA device " + gps.path()), std::string::npos) << stdoutText;
  const std::vector<std::string> badLines = {
      "Buffer too full",        "Not enough audio data", "Packet too large",   "watchdog timeout",
      "Unexpected GPS timestamp", "GPS pulses out of sync", "GPS pulse: expected", "Large pulse offset",
      "Unexpected EOF",         "NMEA device " + gps.path() + ":"};
  for (const std::string& bad : badLines)
    EXPECT_EQ(stdoutText.find(bad), std::string::npos) << bad << "\n" << stdoutText;
  EXPECT_EQ(gps.writeFailures(), 0);
  const std::vector<NmeaFeeder::Burst> bursts = gps.bursts();
  ASSERT_GT(bursts.size(), 60u);

  // Every datagram parses; stream positions are continuous; the first stream
  // packet and every 48th carry a reset section.
  struct Stamp {
    size_t index;  // among the stream packets
    double seconds;  // arrival, from the program's start
    int32_t second, fed;
    uint32_t offset;
  };
  std::vector<Stamp> stamps;
  size_t streamCount = 0;
  uint32_t lastPosition = 0;
  size_t burstIndex = 0;
  for (size_t i = 0; i < total; ++i) {
    const std::vector<uint8_t> bytes = receiver.bytes(i);
    ASSERT_GE(bytes.size(), 11u) << i;
    if (isRedundancy(bytes)) {
      const RedundancyPacket r = parseRedundancy(bytes);
      EXPECT_EQ(r.version, 3) << i;
      EXPECT_EQ(r.sampleCount, 2040u) << i;
      EXPECT_EQ(r.count, 8u) << i;
      EXPECT_EQ(r.m, 2u) << i;
      continue;
    }
    const StreamPacket p = parseStream(bytes);
    ASSERT_EQ(p.version, 3) << i;
    EXPECT_TRUE(p.soundcard) << i;
    ASSERT_EQ(p.sampleCount, 2040u) << i;
    EXPECT_GT(bytes.size(), p.headerBytes) << i;
    if (streamCount > 0) {
      ASSERT_EQ(p.position, lastPosition + 2040u) << "gap before datagram " << i;
    }
    EXPECT_EQ(p.reset, streamCount % 48 == 0) << "stream packet " << streamCount;
    lastPosition = p.position;
    if (p.stamp) {
      // The second last fed before the packet arrived.
      const int64_t arrivalNs = receiver.at(i).arrivalNs;
      while (burstIndex + 1 < bursts.size() && bursts[burstIndex + 1].writtenNs <= arrivalNs) ++burstIndex;
      const int32_t fed = bursts[burstIndex].writtenNs <= arrivalNs ? bursts[burstIndex].second : -1;
      stamps.push_back({streamCount, static_cast<double>(arrivalNs - startNs) / kSecondNs,
                        static_cast<int32_t>(p.stampSecond), fed, p.stampOffset});
    }
    ++streamCount;
  }
  // 70 s less the start-up at 94.1 packets a second.
  EXPECT_GT(streamCount, 5500u);

  // No stamp before the reader's clock model and the aligner have settled;
  // then one every GPS second until the end, at the fed second.
  ASSERT_FALSE(stamps.empty()) << stdoutText;
  EXPECT_GE(stamps.front().seconds, 30.0);
  EXPECT_LE(stamps.front().seconds, 65.0);
  EXPECT_LT(streamCount - stamps.back().index, 96u) << "stamps ended before the capture";
  for (size_t s = 0; s < stamps.size(); ++s) {
    const Stamp& stamp = stamps[s];
    SCOPED_TRACE("stamp " + std::to_string(s) + " at " + std::to_string(stamp.seconds) + " s, second " +
                 std::to_string(stamp.second) + ", fed " + std::to_string(stamp.fed));
    EXPECT_LT(stamp.second, static_cast<int32_t>(kSecondsPerDay));
    EXPECT_LE(std::abs(secondDistance(stamp.second, stamp.fed)), 1);
    EXPECT_LT(stamp.offset, 2040u * 16u);
    if (s > 0) {
      const size_t spacing = stamp.index - stamps[s - 1].index;
      EXPECT_GE(spacing, 93u);
      EXPECT_LE(spacing, 95u);
      EXPECT_EQ(stamp.second, (stamps[s - 1].second + 1) % kSecondsPerDay);
    }
  }
  RecordProperty("streamPackets", static_cast<int>(streamCount));
  RecordProperty("stamps", static_cast<int>(stamps.size()));
  RecordProperty("firstStampSeconds", std::to_string(stamps.front().seconds));
}

}  // namespace
