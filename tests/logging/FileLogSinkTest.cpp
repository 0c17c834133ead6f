/*
 * Tests FileLogSink in a fresh temporary folder, with a clock that returns the fixture's `now` in
 * 100-ns ticks since the Unix epoch. Tests move time by assigning `now` and then writing. They
 * create sparse files with chosen modification times, which drive the size-limited cleanup, then
 * check file names, contents and which files remain. SetUp fixes TZ to UTC, so local-time file
 * names match the UTC fields given to utcTicks; TearDown resets TZ because one test changes it.
 */
#include "logging/FileLogSink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "settings/TessarynInstanceConfig.h"

namespace fs = std::filesystem;
using TessaLogger::FileLogSink;

namespace {
constexpr int64_t kTicksPerSecond = 10000000;

// timegm reads the fields as UTC whatever TZ is, so expected values do not depend on the zone a
// test sets.
int64_t utcTicks(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return int64_t{timegm(&t)} * kTicksPerSecond;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileLogSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/tessaryn-logs-XXXXXX";
    // mkdtemp fills in the X's in place; "logs" itself is not created here, so the sink or
    // makeFile must create it.
    root = mkdtemp(pattern);
    folder = root / "logs";
  }
  void TearDown() override {
    // The sink is destroyed before the folder is removed, so its file is closed first.
    sink.reset();
    fs::remove_all(root);
    setenv("TZ", "UTC", 1);
    tzset();
  }

  void makeSink(int limitMb = 4096) {
    config.encoderSettings.logFolderLimitMb = limitMb;
    // The folder limit is set in the config before construction; the clock lambda reads `now` on
    // each call.
    sink = std::make_unique<FileLogSink>(&config, folder.c_str(), "tessaryn", 1, [this] { return now; });
  }

  // A log file of `size` bytes (sparse) modified at `modifiedTicks`.
  void makeFile(const std::string& name, off_t size, int64_t modifiedTicks) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    // ftruncate gives the file an apparent length of size bytes without writing any data.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    // Access and modification times are both set to whole seconds; any fraction of a second in the
    // ticks is dropped.
    const timespec times[2] = {{modifiedTicks / kTicksPerSecond, 0}, {modifiedTicks / kTicksPerSecond, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::vector<std::string> logFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename();
      // Only names the sink accepts as its own log files are listed, so a file such as notes.txt
      // is left out.
      if (FileLogSink::isLogFileName(name.c_str(), "tessaryn")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void write(const std::string& line) { sink->write(line.c_str(), line.size()); }

  fs::path root;
  fs::path folder;
  int64_t now = 0;
  TessarynInstanceConfig config;
  std::unique_ptr<FileLogSink> sink;
};
}  // namespace

TEST_F(FileLogSinkTest, FirstLineOpensAFileNamedAfterTheLocalTime) {
  // The older file at 00:00 shows that the sink starts a new file rather than appending; hence two
  // files.
  makeFile("tessaryn_2024-03-05_00-00-00.log", 10, utcTicks(2024, 3, 5, 0, 0, 0));
  now = utcTicks(2024, 3, 5, 1, 2, 3);
  makeSink();
  EXPECT_FALSE(sink->isFileOpen());
  write("first\n");
  EXPECT_EQ(std::string(sink->currentFilePath()), (folder / "tessaryn_2024-03-05_01-02-03.log").string());
  write("second\n");
  sink.reset();
  EXPECT_EQ(readAll(folder / "tessaryn_2024-03-05_01-02-03.log"), "first\nsecond\n");
  EXPECT_EQ(logFiles().size(), 2u);
}

TEST_F(FileLogSinkTest, RotatesAtThreeInTheMorning) {
  now = utcTicks(2024, 3, 5, 2, 59, 59);
  makeSink();
  write("before\n");
  EXPECT_EQ(sink->nextRotationTime(), utcTicks(2024, 3, 5, 3, 0, 0));
  now = utcTicks(2024, 3, 5, 3, 0, 0);
  // Rotation happens only once the time is later than nextRotationTime, so the equal case still
  // goes to the old file. "Rotating log..." is the last line written there.
  write("at three\n");  // not later than the rotation time yet
  now = utcTicks(2024, 3, 5, 3, 0, 1);
  write("after\n");
  EXPECT_EQ(sink->nextRotationTime(), utcTicks(2024, 3, 6, 3, 0, 0));
  sink.reset();
  EXPECT_EQ(readAll(folder / "tessaryn_2024-03-05_02-59-59.log"), "before\nat three\nRotating log...\n");
  EXPECT_EQ(readAll(folder / "tessaryn_2024-03-05_03-00-01.log"), "after\n");
}

// POSIX zone: UTC+1 in winter and UTC+2 in summer, switching on the last Sunday of March and of
// October. 2024-03-30 02:00:01 UTC is 03:00:01 CET; 03:00 CEST on the 31st is 01:00 UTC. The
// October case gives 02:00 UTC, and 02:30 CEST in July leads to 01:00 UTC on the same day.
TEST_F(FileLogSinkTest, NextRotationKeepsThreeOClockAcrossClockChanges) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // 2024-03-30 03:00:01 CET; the clocks go forward in the night to 2024-03-31.
  EXPECT_EQ(FileLogSink::nextRotationAfter(utcTicks(2024, 3, 30, 2, 0, 1)), utcTicks(2024, 3, 31, 1, 0, 0));
  // 2024-10-26 03:00:01 CEST; the clocks go back in the night to 2024-10-27.
  EXPECT_EQ(FileLogSink::nextRotationAfter(utcTicks(2024, 10, 26, 1, 0, 1)), utcTicks(2024, 10, 27, 2, 0, 0));
  // Before 03:00 local: the same day.
  EXPECT_EQ(FileLogSink::nextRotationAfter(utcTicks(2024, 7, 1, 0, 30, 0)), utcTicks(2024, 7, 1, 1, 0, 0));
}

TEST_F(FileLogSinkTest, LogFileNamePattern) {
  const struct {
    const char* name;
    bool matches;
  } kCases[] = {{"tessaryn_2024-03-05_03-00-00.log", true},  {"tessaryn_2024-03-05_03-00-00.log.bak", false},
                {"tessaryn_2024-03-05_03-00-0.log", false},  {"other_2024-03-05_03-00-00.log", false},
                {"tessaryn_2024-03-05 03-00-00.log", false}, {"notes.txt", false},
                {"tessaryn_abcd-03-05_03-00-00.log", false}};
  // A match needs the exact prefix, an underscore, two-digit numeric fields, an underscore between
  // date and time, and nothing after ".log".
  for (const auto& c : kCases) EXPECT_EQ(FileLogSink::isLogFileName(c.name, "tessaryn"), c.matches) << c.name;
}

// Five 1 MB log files aged 5000 s down to 4600 s against a 2 MB limit. The three oldest go,
// leaving 01-04, 01-05 and the new file. If the 10 MB notes.txt counted, staying under 2 MB would
// need all five log files gone.
TEST_F(FileLogSinkTest, CleanUpDeletesOldestLogFilesOnlyAndIgnoresOtherFiles) {
  now = Platform::systemTime100ns();
  for (int i = 0; i < 5; ++i) {
    makeFile("tessaryn_2020-01-0" + std::to_string(i + 1) + "_00-00-00.log", 1 << 20,
             now - (5000 - i * 100) * kTicksPerSecond);
  }
  makeFile("notes.txt", 10 << 20, now - 9000 * kTicksPerSecond);
  makeSink(2);
  write("line\n");
  const auto remaining = logFiles();
  ASSERT_EQ(remaining.size(), 3u);
  EXPECT_EQ(remaining[0], "tessaryn_2020-01-04_00-00-00.log");
  EXPECT_EQ(remaining[1], "tessaryn_2020-01-05_00-00-00.log");
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

// 120 one-byte files with a limit of 0 all qualify, but only 100 are removed: i = 0 to 99. i = 100
// gives 00-01-40 (100/60 = 1, 100%60 = 40), so 20 old files remain, plus the new one.
TEST_F(FileLogSinkTest, CleanUpDeletesAtMost100FilesPerRotation) {
  now = Platform::systemTime100ns();
  for (int i = 0; i < 120; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "tessaryn_2020-01-01_00-%02d-%02d.log", i / 60, i % 60);
    makeFile(name, 1, now - (10000 - i) * kTicksPerSecond);
  }
  makeSink(0);
  write("line\n");
  const auto remaining = logFiles();
  ASSERT_EQ(remaining.size(), 21u);  // 20 old ones and the new file
  EXPECT_EQ(remaining[0], "tessaryn_2020-01-01_00-01-40.log");
}

// The two files dated ten days ahead are never older than the clock. Two days on, the only older
// file is the one still open; the failure to remove it is written into that file before the
// rotation line. That leaves four files: two future ones and the two written here.
TEST_F(FileLogSinkTest, FilesFromTheFutureAndTheOpenFileAreNeverDeleted) {
  now = Platform::systemTime100ns();
  const int64_t future = now + 10LL * 86400 * kTicksPerSecond;
  makeFile("tessaryn_2099-01-01_00-00-00.log", 1 << 20, future);
  makeFile("tessaryn_2099-01-02_00-00-00.log", 1 << 20, future);
  makeSink(1);
  write("first file\n");
  const std::string firstPath = sink->currentFilePath();
  // Two days later the next rotation finds the open file as the only old one.
  now += 2LL * 86400 * kTicksPerSecond;
  write("second file\n");
  EXPECT_NE(std::string(sink->currentFilePath()), firstPath);
  sink.reset();
  EXPECT_EQ(readAll(firstPath),
            "first file\nERROR: Failed to remove old log file: Device or resource busy"
            "Rotating log...\n");
  EXPECT_EQ(logFiles().size(), 4u);
}

TEST_F(FileLogSinkTest, FolderThatCannotBeCreatedOrOpenedIsReportedOnStandardError) {
  folder = root / "missing" / "deeper";
  now = utcTicks(2024, 3, 5, 1, 2, 3);
  makeSink();
  ::testing::internal::CaptureStderr();
  write("dropped\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The open failure reports errno 2 with its description, after the full path of the file it
  // tried.
  EXPECT_NE(err.find("Failed to create folder for log files: " + folder.string() + "\n"), std::string::npos);
  EXPECT_NE(err.find("Failed to open file " + folder.string() +
                     "/tessaryn_2024-03-05_01-02-03.log: 2 / No such file or directory\n"),
            std::string::npos);
  EXPECT_FALSE(sink->isFileOpen());
  // No new attempt is made before the next rotation time, so the file stays closed and this line
  // is dropped.
  write("also dropped\n");  // no retry before the next rotation time
  EXPECT_FALSE(sink->isFileOpen());
}

TEST_F(FileLogSinkTest, NothingOldEnoughToDeleteIsReportedInTheOldFile) {
  // The sink's clock lies years before the real modification times, so no
  // log file of the folder is older than its current time.
  const int64_t future = Platform::systemTime100ns() + 86400LL * kTicksPerSecond;
  makeFile("tessaryn_2099-01-01_00-00-00.log", 1 << 20, future);
  makeFile("tessaryn_2099-01-02_00-00-00.log", 1 << 20, future);
  now = utcTicks(2024, 3, 5, 2, 59, 59);
  makeSink(1);
  write("before\n");
  now = utcTicks(2024, 3, 5, 3, 0, 1);
  // At 03:00:01 the rotation runs cleanup, finds nothing older than the clock, writes the error
  // without a newline, and then writes the rotation line into the old file.
  write("after\n");
  sink.reset();
  EXPECT_EQ(readAll(folder / "tessaryn_2024-03-05_02-59-59.log"),
            "before\nERROR: Failed to remove old log file: No such file or directoryRotating log...\n");
  EXPECT_EQ(logFiles().size(), 4u);
}
