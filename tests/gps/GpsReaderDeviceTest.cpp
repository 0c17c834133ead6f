#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "codec/support/CodecTestConfig.h"
#include "gps/GpsNmeaTimeReader.h"
#include "platform/SerialPort.h"
#include "support/Eventually.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a retry after a failed open (one a second): what the case
// checks holds whether or not the retry came.
constexpr auto kRetryTime = std::chrono::milliseconds(1200);

// A wait between open attempts that a stop must not wait out: a stop that did
// could not end within the one-minute bound, however busy the machine.
constexpr int kTenMinutesMs = 600000;
constexpr double kOneMinute = 60.0;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double secondsOf(const std::function<void()>& action) {
  const auto start = Clock::now();
  action();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Pty {
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    path = name;
    // A recognisable starting state: 4800 baud, 7 data bits, even parity, 2 stop bits,
    // canonical with echo.
    termios t {};
    tcgetattr(slave, &t);
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
    t.c_lflag |= ICANON | ECHO;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    tcsetattr(slave, TCSANOW, &t);
    tcgetattr(slave, &original);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  termios now() const {
    termios t {};
    tcgetattr(slave, &t);
    return t;
  }
  bool raw() const { return (now().c_lflag & (ICANON | ECHO)) == 0; }
  void write(const std::string& text) const { (void)!::write(master, text.data(), text.size()); }
  void closeMaster() {
    close(master);
    master = -1;
  }

  int master = -1;
  int slave = -1;
  std::string path;
  termios original {};
};

bool sameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetospeed(&a) == cfgetospeed(&b);
}

class GpsReaderDeviceTest : public ::testing::Test {
 protected:
  GpsReaderDeviceTest() : reader(&cfg.instance()) {}

  void useName(const std::string& path) {
    cfg.instance().encoderSettings.gpsDeviceNumber = -1;
    cfg.instance().encoderSettings.writeText(EncoderSettings::kGpsDeviceName, path.c_str());
  }
  void useNumber(int number, int baud, const std::string& path) {
    reader.setPortPathMapperForTest([path](int n) { return n == 3 ? path : std::string(); });
    cfg.instance().encoderSettings.gpsBaudRate = baud;
    cfg.instance().encoderSettings.gpsDeviceNumber = number;
  }
  int countLogged(const std::string& prefix) {
    int n = 0;
    for (const auto& [level, text] : cfg.logLines()) n += text.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  CodecTest::CodecTestConfig cfg;
  GpsNmeaTimeReader reader;
};

TEST_F(GpsReaderDeviceTest, NamedDeviceIsReadRawAndRestored) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  useName(pty.path);
  reader.start();
  ASSERT_TRUE(eventually([&] { return pty.raw(); }));
  const termios open = pty.now();
  EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B4800));  // a named device keeps its line settings
  EXPECT_EQ(open.c_cflag, pty.original.c_cflag);
  EXPECT_EQ(open.c_cc[VMIN], 0);
  pty.write("$GPGGA,123519.00,4807.038,N\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pty.write("$GPGSA,A,3\r\n");
  EXPECT_TRUE(eventually([&] { return reader.latestSecond() == 45319; }));
  reader.stop();
  EXPECT_TRUE(sameTermios(pty.now(), pty.original));
  EXPECT_EQ(countLogged("Successfully opened NMEA device " + pty.path), 1);
}

TEST_F(GpsReaderDeviceTest, NumberedPortGetsLineSettingsAndReopensOnABaudChange) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  useNumber(3, 9600, pty.path);
  reader.start();
  ASSERT_TRUE(eventually([&] { return pty.raw(); }));
  termios t = pty.now();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  // A baud rate without a termios constant goes through termios2.
  cfg.instance().encoderSettings.gpsBaudRate = 256000;
  EXPECT_TRUE(eventually([&] { return readSerialBaudOther(pty.slave) == 256000; }));
  cfg.instance().encoderSettings.gpsBaudRate = 19200;
  EXPECT_TRUE(eventually([&] {
    const termios now = pty.now();
    return cfgetospeed(&now) == B19200;
  }));
  reader.stop();
  EXPECT_TRUE(sameTermios(pty.now(), pty.original));
  EXPECT_EQ(readSerialBaudOther(pty.slave), 4800);
  EXPECT_EQ(countLogged("Successfully opened NMEA device " + pty.path), 3);
}

TEST_F(GpsReaderDeviceTest, ClosedMasterReportsOnceThenRetriesOnceASecond) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  useName(pty.path);
  reader.start();
  ASSERT_TRUE(eventually([&] { return pty.raw(); }));
  pty.closeMaster();
  const auto closed = Clock::now();
  // Linux hangs the slave up when its master closes: the read reports the end of file (an
  // EIO read error on other kernels). Either is one message for the whole episode.
  const auto reports = [&] {
    return cfg.countPosted("Error reading NMEA device " + pty.path + ": #5 (Input/output error)") +
           cfg.countPosted("Unexpected EOF for NMEA device " + pty.path);
  };
  EXPECT_TRUE(eventually([&] { return reports() > 0; }));
  std::this_thread::sleep_for(kRetryTime);
  reader.stop();
  const double elapsed = secondsSince(closed);
  EXPECT_EQ(reports(), 1);
  const int opens = countLogged("Successfully opened NMEA device ");
  const int failures = countLogged("Failed to open NMEA device ");
  EXPECT_LE(opens + failures, 2 + static_cast<int>(elapsed));  // at most one attempt a second after the first
  EXPECT_LE(failures, 1);
}

TEST_F(GpsReaderDeviceTest, DevNullGivesOneEndOfFileMessageAndNoSpin) {
  useName("/dev/null");
  const auto started = Clock::now();
  reader.start();
  // A third open follows the second end of file: both ends of file are behind it.
  EXPECT_TRUE(cfg.capture().waitFor("Successfully opened NMEA device /dev/null", 3));
  reader.stop();
  const double elapsed = secondsSince(started);
  EXPECT_EQ(cfg.countPosted("Unexpected EOF for NMEA device /dev/null"), 1);
  const int opens = countLogged("Successfully opened NMEA device /dev/null");
  EXPECT_GE(opens, 3);
  EXPECT_LE(opens, 2 + static_cast<int>(elapsed));  // one a second after the first: no spin
}

TEST_F(GpsReaderDeviceTest, OnlyCharacterDevicesAreOpened) {
  char dir[] = "/tmp/gps-reader-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/plain";
  const std::string fifo = std::string(dir) + "/fifo";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("$GPRMC,000010.00,A\r\n", f);
  std::fclose(f);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {file, fifo}) {
    CodecTest::CodecTestConfig local;
    GpsNmeaTimeReader r(&local.instance());
    local.instance().encoderSettings.gpsDeviceNumber = -1;
    local.instance().encoderSettings.writeText(EncoderSettings::kGpsDeviceName, path.c_str());
    const std::string refused = "Failed to open NMEA device " + path + ": not a character device";
    r.start();
    EXPECT_TRUE(eventually([&] { return local.countPosted(refused) > 0; })) << path;
    // The wait under way still ends after a second; the one after the retry lasts ten minutes.
    r.setOpenRetryMsForTest(kTenMinutesMs);
    std::this_thread::sleep_for(kRetryTime);
    EXPECT_LT(secondsOf([&] { r.stop(); }), kOneMinute);
    EXPECT_EQ(local.countPosted(refused), 1) << path;
    int opened = 0;
    for (const auto& [level, text] : local.logLines()) opened += text.rfind("Successfully opened", 0) == 0 ? 1 : 0;
    EXPECT_EQ(opened, 0);
  }
  unlink(file.c_str());
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST_F(GpsReaderDeviceTest, MissingPathAndStopWhileWaiting) {
  const std::string path = "/nonexistent/gps-device";
  const std::string missing = "Failed to open NMEA device " + path + ": error #2 (No such file or directory)";
  useName(path);
  reader.start();
  EXPECT_TRUE(eventually([&] { return cfg.countPosted(missing) > 0; }));
  // The wait under way still ends after a second; the one after the retry lasts ten minutes.
  reader.setOpenRetryMsForTest(kTenMinutesMs);
  std::this_thread::sleep_for(kRetryTime);
  EXPECT_LT(secondsOf([&] { reader.stop(); }), kOneMinute);  // ends the wait between attempts at once
  EXPECT_EQ(cfg.countPosted(missing), 1);
  // Unmapped numbers name no device.
  CodecTest::CodecTestConfig local;
  GpsNmeaTimeReader r(&local.instance());
  local.instance().encoderSettings.gpsDeviceNumber = 0;
  const std::string unmapped = "Failed to open NMEA device COM0: error #2 (No such file or directory)";
  r.start();
  EXPECT_TRUE(eventually([&] { return local.countPosted(unmapped) > 0; }));
  r.stop();
  EXPECT_EQ(local.countPosted(unmapped), 1);
}

TEST_F(GpsReaderDeviceTest, StopWhileReadingAndIdleStops) {
  reader.stop();  // never started: nothing
  reader.stop();
  Pty pty;
  ASSERT_GE(pty.master, 0);
  useName(pty.path);
  reader.setOpenRetryMsForTest(kTenMinutesMs);
  reader.start();
  ASSERT_TRUE(eventually([&] { return pty.raw(); }));
  // At most one read time-out: the bound only ends a hang, or a wait between open attempts.
  EXPECT_LT(secondsOf([&] { reader.stop(); }), kOneMinute);
  EXPECT_TRUE(sameTermios(pty.now(), pty.original));
  reader.stop();  // second stop: the device stays as it is
  EXPECT_FALSE(reader.isRunning());
  // Started again after a stop.
  reader.start();
  EXPECT_TRUE(eventually([&] { return pty.raw(); }));
}

TEST(GpsReaderLifetime, NeverStartedReaderIsDestroyedQuietly) {
  CodecTest::CodecTestConfig cfg;
  { GpsNmeaTimeReader reader(&cfg.instance()); }
  EXPECT_TRUE(cfg.logLines().empty());
}

}  // namespace
