/*
 * Works out the per-user settings file, the shared redirect file and the log folder. init gathers
 * the home folder and the executable's path and passes them to initFrom. initFrom builds both
 * files as folder/basename.ini, lets a "UserPath=" line in the shared file replace the user path,
 * and derives the log path from the final user path. Every path is a 512-byte buffer filled by
 * bounded appends that cut text at 511 characters.
 */
#include "settings/ConfigPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Used when the executable is unknown, is installed under one of kOwnNames, or has an empty base
// name.
constexpr const char* kDefaultName = "Tessaryn_Encoder";
constexpr const char* kCommonFolder = "/etc/tessaryn";
// Names under which this program is installed; they all share one settings file.
constexpr const char* kOwnNames[] = {"tessaryn-encoder", "Tessaryn_Encoder"};

// Stops at 511 characters, so a longer text is cut rather than overflowing.
void appendBounded(char (&path)[ConfigPaths::kPathCapacity], const char* text) noexcept {
  size_t used = std::strlen(path);
  while (used < sizeof path - 1 && *text != '\0') path[used++] = *text++;
  path[used] = '\0';
}

void copyBounded(char (&path)[ConfigPaths::kPathCapacity], const char* text) noexcept {
  path[0] = '\0';
  appendBounded(path, text);
}

// The settings file's base name for an executable path (null: not known).
std::string settingsBaseName(const char* executablePath) {
  // Examples: "/usr/bin/tessaryn-encoder" gives "Tessaryn_Encoder", "/opt/radio.bin" gives
  // "radio", "/opt/radio" (no dot, so rfind gives npos) gives "radio", and ".hidden" gives an
  // empty base and so the default.
  if (executablePath == nullptr) return kDefaultName;
  const char* slash = std::strrchr(executablePath, '/');
  const std::string fileName = slash != nullptr ? slash + 1 : executablePath;
  for (const char* own : kOwnNames) {
    if (fileName == own) return kDefaultName;
  }
  const std::string base = fileName.substr(0, fileName.rfind('.'));
  return base.empty() ? kDefaultName : base;
}

// The home folder: $HOME, else the password database's entry for our user.
std::string profileFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when there is no limit. A 16384-byte buffer is used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr) {
    return result->pw_dir;
  }
  // An empty folder makes initFrom leave both paths relative.
  return {};
}
}  // namespace

void appendInstanceFileName(char (&path)[ConfigPaths::kPathCapacity]) noexcept { appendBounded(path, ".ini"); }

void ConfigPaths::init() {
  const std::string profile = profileFolder();
  char executable[4096];
  // readlink writes no terminating zero, so one is added below only when the length leaves room
  // for it.
  const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable);
  // Known only when obtained whole (a full buffer may be cut).
  const bool known = length > 0 && static_cast<size_t>(length) < sizeof executable;
  if (known) executable[length] = '\0';
  initFrom(profile.c_str(), kCommonFolder, known ? executable : nullptr);
}

void ConfigPaths::initFrom(const char* profile, const char* commonFolder, const char* executablePath) {
  userConfigPath[0] = '\0';
  commonConfigPath[0] = '\0';
  logPath[0] = '\0';
  instance = 0;
  // The common folder is used only with a known profile. Without one, both paths become the
  // relative "Tessaryn_Encoder.ini" (or the executable's base name).
  if (profile != nullptr && profile[0] != '\0') {
    copyBounded(userConfigPath, profile);
    appendBounded(userConfigPath, "/");
    if (commonFolder != nullptr && commonFolder[0] != '\0') {
      copyBounded(commonConfigPath, commonFolder);
      appendBounded(commonConfigPath, "/");
    }
  }
  const std::string name = settingsBaseName(executablePath);
  appendBounded(userConfigPath, name.c_str());
  appendBounded(commonConfigPath, name.c_str());
  appendInstanceFileName(userConfigPath);
  appendInstanceFileName(commonConfigPath);

  // Redirect file: "UserPath=<path of the settings file>"; anything else is ignored.
  if (std::FILE* redirect = std::fopen(commonConfigPath, "rbe")) {
    char text[521] = {};
    size_t n = std::fread(text, 1, 520, redirect);
    std::fclose(redirect);
    while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 31) --n;
    text[n] = '\0';
    static constexpr char kKey[] = "UserPath=";
    // 11 is the 9 characters of "UserPath=" plus at least 2 characters of path.
    if (n >= 11 && std::strncmp(text, kKey, sizeof kKey - 1) == 0) copyBounded(userConfigPath, text + sizeof kKey - 1);
  }

  copyBounded(logPath, userConfigPath);
  const size_t length = std::strlen(logPath);
  // The last three characters are replaced. For example, "/home/u/Tessaryn_Encoder.ini" gives
  // "/home/u/Tessaryn_Encoder.log". A path of 2 characters or fewer is left as the log path
  // unchanged.
  if (length > 2) std::memcpy(logPath + length - 3, "log", 3);
}
