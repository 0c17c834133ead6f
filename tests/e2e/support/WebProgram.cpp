/*
 * Runs the encoder as a web server on a ProgramHarness stage. start writes the working directory's
 * files and a settings file that opens with the web interface section on a free port, launches the
 * program and waits for that port. restart relaunches on the same files and port after stop.
 */
#include "e2e/support/WebProgram.h"

#include <signal.h>

#include <chrono>
#include <fstream>

#include "support/WebTestClient.h"

namespace E2e {

std::string readFileText(const std::filesystem::path& path) { return ProgramHarness::readText(path); }

bool WebProgram::start(const std::vector<std::string>& settingsLines, std::string& why,
                       const std::vector<std::pair<std::string, std::string>>& files) {
  // Passing false skips the jackd check, since these runs have no sound card.
  if (!harness.prepare(why, false)) return false;
  std::vector<std::pair<std::string, std::string>> all = files;
  // The white page is written after the caller's files, so a caller file with this same name is
  // overwritten by it.
  all.emplace_back("Korvel/white.html", "<html><body bgcolor=\"#FFFFFF\"></body></html>\n");
  for (const auto& [name, content] : all) {
    const std::filesystem::path file = workingDirectory() / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  // Chosen once here; restart reuses it, so the Port line written below stays valid.
  webPort = freeTcpPort();
  std::vector<std::string> lines = {"[Web interface]", "Port=" + std::to_string(webPort)};
  lines.insert(lines.end(), settingsLines.begin(), settingsLines.end());
  harness.writeSettingsLines(lines);
  harness.useHome();
  if (!harness.startEncoder(TESSARYN_ENCODER_PATH, workingDirectory())) {
    why = "the program did not start";
    return false;
  }
  // Only a hang guard: the port opens within a second on a quiet machine,
  // many times that on a loaded one.
  if (!waitForPort(webPort, WebTestClient::kHangGuardMs)) {
    why = "the web port did not open: " + readFileText(output());
    return false;
  }
  return true;
}

bool WebProgram::restart(std::string& why) {
  // Must follow a start: it reuses the settings file, working directory and webPort that start
  // prepared.
  if (!harness.startEncoder(TESSARYN_ENCODER_PATH, workingDirectory())) {
    why = "the program did not start again";
    return false;
  }
  if (!waitForPort(webPort, WebTestClient::kHangGuardMs)) {
    why = "the web port did not open again: " + readFileText(output());
    return false;
  }
  return true;
}

bool WebProgram::stop(std::string& why) {
  return harness.signalEncoder(SIGTERM, std::chrono::seconds(20), why);
}

}  // namespace E2e
