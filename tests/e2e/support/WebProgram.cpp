#include "e2e/support/WebProgram.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/WebTestClient.h"

namespace E2e {

std::string readFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

WebProgram::~WebProgram() {
  if (programPid > 0) {
    kill(programPid, SIGKILL);
    waitpid(programPid, nullptr, 0);
  }
  std::error_code ignored;
  if (!homePath.empty()) std::filesystem::remove_all(homePath, ignored);
}

bool WebProgram::start(const std::vector<std::string>& settingsLines, std::string& why,
                       const std::vector<std::pair<std::string, std::string>>& files) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaryn-web-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    why = "no temporary HOME";
    return false;
  }
  homePath = pattern;
  std::filesystem::create_directories(workingDirectory() / "Korvel");
  std::ofstream(workingDirectory() / "Korvel" / "white.html") << "<html><body bgcolor=\"#FFFFFF\"></body></html>\n";
  for (const auto& [name, content] : files) {
    const std::filesystem::path file = workingDirectory() / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  webPort = freeTcpPort();
  std::ofstream ini(settingsFile(), std::ios::binary);
  ini << "[Web interface]\r\nPort=" << webPort << "\r\n";
  for (const std::string& line : settingsLines) ini << line << "\r\n";
  ini.close();
  setenv("HOME", homePath.c_str(), 1);
  programPid = spawnChild({TESSARYN_ENCODER_PATH}, output(), output(), false, workingDirectory());
  if (programPid < 0) {
    why = "the program did not start";
    return false;
  }
  if (!waitForPort(webPort, 20000)) {
    why = "the web port did not open: " + readFileText(output());
    return false;
  }
  return true;
}

bool WebProgram::stop(std::string& why) {
  if (programPid <= 0) return true;
  kill(programPid, SIGTERM);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (std::chrono::steady_clock::now() < limit) {
    const pid_t done = waitpid(programPid, &status, WNOHANG);
    if (done == programPid) {
      programPid = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      why = "exit status " + std::to_string(status);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  why = "the program did not end within 20 s";
  return false;
}

}  // namespace E2e
