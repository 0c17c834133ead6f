/*
 * Writes formatted log lines into dated files and rotates them. write compares the injected clock
 * with nextRotation and calls rotate on the first line, since nextRotation starts at 0, and on the
 * first line after each 03:00 local time. rotate creates the folder, prunes old files and swaps
 * the open FILE under fileMutex. removeOldLogs keeps the folder's matching files within
 * logFolderLimitMb by deleting the oldest file once per directory pass. Times are 100-ns ticks, so
 * tests can step through rotations with their own clock.
 */
#include "logging/FileLogSink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "settings/TessarynInstanceConfig.h"

namespace TessaLogger {
namespace {
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int kMaxRemovalPasses = 100;

// Nanoseconds below 100 are dropped: 2 s and 250 ns give 20000002 ticks.
int64_t ticksOf(const timespec& ts) noexcept { return int64_t{ts.tv_sec} * kTicksPerSecond + ts.tv_nsec / 100; }

// Matches "DDDD-DD-DD_DD-DD-DD" at `p`, the time part of a log file name.
bool isTimeStamp(const char* p) noexcept {
  static constexpr char kShape[] = "dddd-dd-dd_dd-dd-dd";
  // Runs over the 19 shape characters, not the terminating NUL; isLogFileName checks the length
  // before calling, so p holds that many characters.
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (kShape[i] == 'd' ? !std::isdigit(c) : c != static_cast<unsigned char>(kShape[i])) return false;
  }
  return true;
}
}  // namespace

// Uses the system time as the clock.
FileLogSink::FileLogSink(TessarynInstanceConfig* instance, const char* folder, const char* prefix, int minimumLevel)
    : FileLogSink(instance, folder, prefix, minimumLevel, &Platform::systemTime100ns) {}

FileLogSink::FileLogSink(TessarynInstanceConfig* instance, const char* folderIn, const char* prefixIn,
                         int minimumLevel, Clock clockIn)
    : LogSink(minimumLevel),
      instance(instance),
      folder(folderIn != nullptr ? folderIn : ""),
      prefix(prefixIn != nullptr ? prefixIn : ""),
      basePath(folder + "/" + prefix),
      clock(std::move(clockIn)) {
  // logFolderLimitMb never changes while the program runs. Read here, a logger
  // thread that outlives the configuration (stop time-out) never touches it.
  if (instance != nullptr) logFolderLimitMb = instance->encoderSettings.logFolderLimitMb.load(std::memory_order_relaxed);
}

FileLogSink::~FileLogSink() {
  std::lock_guard lock(fileMutex);
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

void FileLogSink::write(const char* text, size_t length) {
  const int64_t now = clock();
  if (now > nextRotation) {
    rotate();
    nextRotation = nextRotationAfter(now);
  }
  // Each line reaches the file at once: the log viewer shows the running log,
  // and a crash loses no line that was logged before it.
  if (file != nullptr) {
    std::fwrite(text, 1, length, file);
    std::fflush(file);
  }
}

void FileLogSink::flush() {
  if (file != nullptr) std::fflush(file);
}

int64_t FileLogSink::nextRotationAfter(int64_t now) noexcept {
  const std::time_t seconds = static_cast<std::time_t>(now / kTicksPerSecond);
  std::tm local{};
  Platform::toLocalTime(seconds, local);
  std::tm at3 = local;
  at3.tm_hour = 3;
  at3.tm_min = 0;
  at3.tm_sec = 0;
  at3.tm_isdst = -1;
  std::tm probe = at3;
  // tm_isdst -1 lets mktime decide daylight saving for 03:00 of that date. Before 03:00 today's
  // 03:00 is returned.
  std::time_t rotation = std::mktime(&probe);
  if (now >= int64_t{rotation} * kTicksPerSecond) {
    // The next local day's 03:00, also across a clock change (not +24 h).
    probe = at3;
    // mktime normalizes the overflowing day, so January 31 + 1 becomes February 1.
    probe.tm_mday += 1;
    rotation = std::mktime(&probe);
  }
  return int64_t{rotation} * kTicksPerSecond;
}

bool FileLogSink::ensureFolder() {
  // One mkdir without parents; an existing folder counts as success.
  if (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "Failed to create folder for log files: %s\n", folder.c_str());
  return false;
}

bool FileLogSink::isLogFileName(const char* name, const std::string& prefix) noexcept {
  // prefix "_" YYYY-MM-DD_hh-mm-ss ".log"
  static constexpr size_t kStampLength = 19;
  const size_t length = std::strlen(name);
  // Exact length: prefix, '_', 19 stamp characters and ".log", so a 3-character prefix needs 27.
  if (length != prefix.size() + 1 + kStampLength + 4) return false;
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 || name[prefix.size()] != '_') return false;
  const char* stamp = name + prefix.size() + 1;
  return isTimeStamp(stamp) && std::strcmp(stamp + kStampLength, ".log") == 0;
}

void FileLogSink::writeErrorIntoFile(const char* text) noexcept {
  if (file == nullptr) return;
  std::fputs(text, file);
  std::fflush(file);
}

void FileLogSink::removeOldLogs() {
  // 4096 MB gives 4294967296 bytes, hence int64.
  const int64_t limitBytes = int64_t{logFolderLimitMb} * 1048576;
  const char* slash = std::strrchr(filePath, '/');
  // Name of the open file without its folder, so it can be skipped; empty when no file is open.
  const std::string openName = file != nullptr ? std::string(slash != nullptr ? slash + 1 : filePath) : std::string();
  const int64_t now = clock();

  // Each pass rescans the folder and deletes at most one file.
  for (int pass = 0; pass < kMaxRemovalPasses; ++pass) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      writeErrorIntoFile("ERROR: Failed to remove old log files");
      return;
    }
    int64_t sum = 0;
    bool found = false;
    std::string oldestName;
    int64_t oldestTime = 0;
    int64_t oldestSize = 0;
    while (const dirent* ent = ::readdir(dir)) {
      // Only our own log files count; anything else in the folder is the user's.
      if (!isLogFileName(ent->d_name, prefix)) continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      sum += st.st_size;
      const int64_t modified = ticksOf(st.st_mtim);
      // A file stamped at or after now is never chosen as the oldest.
      if (modified < now && (!found || modified < oldestTime)) {
        found = true;
        oldestName = ent->d_name;
        oldestTime = modified;
        oldestSize = st.st_size;
      }
    }
    ::closedir(dir);

    if (sum <= limitBytes) return;
    int error = 0;
    if (!found) {
      error = ENOENT;  // nothing old enough to delete
    } else if (oldestName == openName) {
      error = EBUSY;  // the file still being written is never deleted
    } else if (::unlink((folder + "/" + oldestName).c_str()) != 0) {
      error = errno;
    }
    if (error != 0) {
      const std::string text = "ERROR: Failed to remove old log file: " + windowsErrorText(error);
      writeErrorIntoFile(text.c_str());
      return;
    }
    // Stops when this removal brought the total under the limit, saving a rescan. Example: limit
    // 100 MB, sum 130, oldest 40 → 90, stop.
    if (sum - oldestSize < limitBytes) return;
  }
}

void FileLogSink::rotate() {
  ensureFolder();
  removeOldLogs();

  // The lock covers only the file swap; pruning runs outside it.
  std::lock_guard lock(fileMutex);
  if (file != nullptr) {
    std::fputs("Rotating log...\n", file);
    std::fflush(file);
    std::fclose(file);
    file = nullptr;
  }
  std::tm local{};
  Platform::toLocalTime(static_cast<std::time_t>(clock() / kTicksPerSecond), local);
  const auto result = fmt::format_to_n(filePath, sizeof filePath - 1, "{}_{:d}-{:02d}-{:02d}_{:02d}-{:02d}-{:02d}.log",
                                       basePath, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min, local.tm_sec);
  // format_to_n reports the full length but writes at most 254 characters; the NUL goes at the
  // smaller of the two, so a long path is cut.
  filePath[std::min<size_t>(result.size, sizeof filePath - 1)] = '\0';
  // "e": the descriptor is not inherited by programs we may start.
  file = std::fopen(filePath, "abe");
  // file stays null, and write drops lines until the next rotation.
  if (file == nullptr) {
    const int error = errno;
    std::fprintf(stderr, "Failed to open file %s: %d / %s\n", filePath, error, windowsErrorText(error).c_str());
  }
}

}  // namespace TessaLogger
