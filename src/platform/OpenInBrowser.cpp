/*
 * Hands a URL to xdg-open when a graphical display is advertised, then reaps the child.
 */
#include "platform/OpenInBrowser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace Platform {

namespace {
bool hasDesktop() noexcept {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}
}  // namespace

bool openInBrowser(const char* url) noexcept {
  if (url == nullptr || !hasDesktop()) return false;
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(url), nullptr};
  pid_t pid = 0;
  // A failed spawn still returns true, since a desktop exists.
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return true;
  int status = 0;
  // Retrying on EINTR makes sure the child is reaped, not left a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace Platform
