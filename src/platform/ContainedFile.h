#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Platform {

// A regular file opened for reading inside a served folder, or why not.
// Closes the descriptor when it goes.
class ContainedFile {
 public:
  enum class Status { Open, Refused, Missing };

  // Refused, nothing opened: name holds a ".." segment, begins with "/" or
  // "\", holds any "\" or begins with a drive prefix ("C:"), or its resolved
  // path (links followed) lies outside folder. Missing: the file does not
  // exist, cannot be opened, or is no regular file (a FIFO is never waited on).
  ContainedFile(const char* folder, const char* name);
  ~ContainedFile();
  ContainedFile(const ContainedFile&) = delete;
  ContainedFile& operator=(const ContainedFile&) = delete;

  Status status() const noexcept { return state; }
  // Up to capacity bytes; 0 at the end of the file or on an error.
  std::size_t read(char* buffer, std::size_t capacity) noexcept;

  // The name rule alone (the first sentence above).
  static bool isSafeName(const char* name) noexcept;

 private:
  int fd = -1;
  Status state = Status::Missing;
};

// Names of the entries of folder that are no folders (links followed) and begin
// with prefix, compared without regard to ASCII letter case; empty when the
// folder cannot be read.
std::vector<std::string> listFilesWithPrefix(const char* folder, const char* prefix);

}  // namespace Platform
