/*
 * Reports whether a path names an existing directory; stat follows symbolic links.
 */
#include "platform/FileStatus.h"

#include <sys/stat.h>

namespace Platform {

bool isDirectory(const char* path) noexcept {
  struct stat status {};
  return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace Platform
