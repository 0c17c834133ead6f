#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/support/ProgramHarness.h"

namespace E2e {

// The encoder as a web server on the harness: a temporary HOME with a
// settings file of the given lines plus the web port, a working directory
// html/ holding Korvel/white.html, no sound card and no JACK.
class WebProgram {
 public:
  // Starts the program and waits until its port accepts connections. files:
  // further {relative path, content} of the working directory.
  bool start(const std::vector<std::string>& settingsLines, std::string& why,
             const std::vector<std::pair<std::string, std::string>>& files = {});
  // SIGTERM, then waits up to 20 s; true when it exited with code 0.
  bool stop(std::string& why);
  // Starts the stopped program again with the same HOME, settings and port.
  bool restart(std::string& why);

  int port() const { return webPort; }
  const std::filesystem::path& home() const { return harness.home(); }
  std::filesystem::path workingDirectory() const { return home() / "html"; }
  std::filesystem::path settingsFile() const { return home() / "Tessaryn_Encoder.ini"; }
  std::filesystem::path output() const { return harness.encoderOutput(); }

 private:
  ProgramHarness harness;
  int webPort = 0;
};

std::string readFileText(const std::filesystem::path& path);

}  // namespace E2e
