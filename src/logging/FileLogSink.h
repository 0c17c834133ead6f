#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "logging/LogSink.h"

class TessarynInstanceConfig;

namespace TessaLogger {

// Writes log lines into "<folder>/<prefix>_YYYY-MM-DD_hh-mm-ss.log" (local time
// of opening). A new file is opened at the first line after the start and at
// the first line after every 03:00 local time; before each open the oldest log
// files of the folder are deleted while the folder's log files exceed
// logFolderLimitMb. Runs on the logger thread only.
class FileLogSink final : public LogSink {
 public:
  // Current time in 100-ns ticks since 1970-01-01 UTC; injected by tests.
  using Clock = std::function<int64_t()>;

  // No file is opened until the first line.
  FileLogSink(TessarynInstanceConfig* instance, const char* folder, const char* prefix, int minimumLevel = 0);
  FileLogSink(TessarynInstanceConfig* instance, const char* folder, const char* prefix, int minimumLevel,
              Clock clock);
  ~FileLogSink() override;

  void write(const char* text, size_t length) override;
  void flush() override;

  // Closes the current file (ending it with "Rotating log...\n") and opens the
  // next one, after creating the folder and clearing out old files.
  void rotate();
  // Creates the folder (one level); false, with a message on stderr, on failure.
  bool ensureFolder();
  // Deletes the oldest log files while the folder's log files are too large;
  // at most 100 per call. Only names of this sink's pattern count; the open
  // file is never deleted.
  void removeOldLogs();

  int64_t nextRotationTime() const noexcept { return nextRotation; }
  // Path of the open file, or of the last one tried; "" before the first.
  const char* currentFilePath() const noexcept { return filePath; }
  bool isFileOpen() const noexcept { return file != nullptr; }

  // True when `name` is "<prefix>_YYYY-MM-DD_hh-mm-ss.log".
  static bool isLogFileName(const char* name, const std::string& prefix) noexcept;
  // 03:00:00 local time of the day of `now`, or of the next day when `now` is
  // at or after it (100-ns ticks).
  static int64_t nextRotationAfter(int64_t now) noexcept;

 private:
  void writeErrorIntoFile(const char* text) noexcept;

  TessarynInstanceConfig* const instance;
  int logFolderLimitMb = 4096;  // taken from the instance at construction
  int64_t nextRotation = 0;
  std::string folder;
  std::string prefix;
  std::string basePath;
  char filePath[255] = {};
  std::mutex fileMutex;  // held while the open file is replaced
  std::FILE* file = nullptr;
  Clock clock;
};

}  // namespace TessaLogger
