#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace E2e {

// The encoder as a web server: a temporary HOME with a settings file of the
// given lines plus the web port, a working directory holding
// Korvel/white.html, no sound card and no JACK. Ended with SIGTERM.
class WebProgram {
 public:
  ~WebProgram();
  // Starts the program and waits until its port accepts connections. files:
  // further {relative path, content} of the working directory.
  bool start(const std::vector<std::string>& settingsLines, std::string& why,
             const std::vector<std::pair<std::string, std::string>>& files = {});
  // SIGTERM, then waits up to 20 s; true when it exited with code 0.
  bool stop(std::string& why);

  int port() const { return webPort; }
  pid_t pid() const { return programPid; }
  const std::filesystem::path& home() const { return homePath; }
  std::filesystem::path workingDirectory() const { return homePath / "html"; }
  std::filesystem::path logFolder() const { return homePath / "Tessaryn_Encoder.log"; }
  std::filesystem::path settingsFile() const { return homePath / "Tessaryn_Encoder.ini"; }
  std::filesystem::path output() const { return homePath / "encoder.out"; }

 private:
  std::filesystem::path homePath;
  int webPort = 0;
  pid_t programPid = -1;
};

std::string readFileText(const std::filesystem::path& path);

}  // namespace E2e
