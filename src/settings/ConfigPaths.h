#pragma once

#include <cstddef>

// Where the settings file and the log folder live. Filled once at start-up.
class ConfigPaths {
 public:
  static constexpr size_t kPathCapacity = 512;  // at most 511 characters and the NUL

  char userConfigPath[kPathCapacity] = {};    // the settings file
  char commonConfigPath[kPathCapacity] = {};  // the redirect file ("UserPath=<settings file>")
  char logPath[kPathCapacity] = {};           // the log folder
  int instance = 0;                           // always 0

  // From $HOME (else the password database's home), /etc/tessaryn and
  // /proc/self/exe.
  void init();

  // The same from explicit inputs: profileFolder null or "" leaves the paths
  // relative; executablePath null means the executable is not known.
  void initFrom(const char* profileFolder, const char* commonFolder, const char* executablePath);
};

// Appends ".ini", bounded to 511 characters.
void appendInstanceFileName(char (&path)[ConfigPaths::kPathCapacity]) noexcept;
