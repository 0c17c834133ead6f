/*
 * Opens a file below a folder only after three checks: a textual name rule, a prefix comparison of
 * both realpath results so that links cannot lead outside, and an fstat showing a regular file.
 * The status stays Missing until all three pass, or turns Refused when one of the first two fails.
 */
#include "platform/ContainedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Platform {

namespace {

struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};
using ResolvedPath = std::unique_ptr<char, FreeDeleter>;

// The folder must be a prefix followed by a separator. With folder /srv/www, the path /srv/wwwx/a
// fails, and so does the folder itself; a folder ending in '/', such as /, needs no extra
// separator.
bool isInside(const char* folder, const char* path) {
  const std::size_t n = std::strlen(folder);
  if (std::strncmp(folder, path, n) != 0) return false;
  return path[n] == '/' || (n > 0 && folder[n - 1] == '/');
}

}  // namespace

bool ContainedFile::isSafeName(const char* name) noexcept {
  if (name[0] == '/' || name[0] == '\\') return false;
  if (std::strchr(name, '\\') != nullptr) return false;
  // OR with 0x20 folds an ASCII capital to lower case, so both C: and c: are caught.
  if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') return false;
  const char* segment = name;
  while (true) {
    const char* end = std::strchr(segment, '/');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - segment) : std::strlen(segment);
    // Only a segment of exactly two dots counts: ... and .hidden pass.
    if (length == 2 && segment[0] == '.' && segment[1] == '.') return false;
    if (end == nullptr) return true;
    segment = end + 1;
  }
}

ContainedFile::ContainedFile(const char* folder, const char* name) {
  if (!isSafeName(name)) {
    state = Status::Refused;
    return;
  }
  ResolvedPath base(realpath(folder, nullptr));
  if (!base) return;
  std::string joined(folder);
  joined += '/';
  joined += name;
  ResolvedPath resolved(realpath(joined.c_str(), nullptr));
  if (!resolved) return;  // missing, or a name beyond the path limit
  if (!isInside(base.get(), resolved.get())) {
    state = Status::Refused;
    return;
  }
  // O_NONBLOCK keeps open from blocking on a FIFO that has no writer; the fstat below then rejects
  // it.
  fd = ::open(resolved.get(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    fd = -1;
    return;
  }
  state = Status::Open;
}

ContainedFile::~ContainedFile() {
  if (fd >= 0) ::close(fd);
}

std::size_t ContainedFile::read(char* buffer, std::size_t capacity) noexcept {
  if (fd < 0) return 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    // An interrupted read is retried; any other error ends as 0.
    if (errno != EINTR) return 0;
  }
}

std::vector<std::string> listFilesWithPrefix(const char* folder, const char* prefix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return names;
  const std::size_t prefixLength = std::strlen(prefix);
  std::string path;
  while (const dirent* entry = readdir(dir)) {
    // An empty prefix matches every entry.
    if (strncasecmp(entry->d_name, prefix, prefixLength) != 0) continue;
    path.assign(folder);
    path += '/';
    path += entry->d_name;
    struct stat info {};
    // stat follows links, and . and .. are folders, so both are skipped here.
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

}  // namespace Platform
