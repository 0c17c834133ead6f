#include "e2e/support/BrowserScenario.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "e2e/support/ProgramHarness.h"
#include "platform/DeadlineScale.h"
#include "support/ChildProcess.h"
#include "support/WebTestClient.h"

namespace E2e {

int runBrowserScenario(const std::string& scenario, const std::string& baseUrl, const std::filesystem::path& log,
                       std::chrono::seconds limit, const std::vector<std::string>& extra,
                       const std::function<void()>& tick) {
  setenv("NODE_PATH", TESSARYN_BROWSER_NODE_MODULES, 1);
  std::vector<std::string> args = {TESSARYN_NODE_PROGRAM, std::string(TESSARYN_BROWSER_SCENARIOS) + "/" + scenario,
                                   baseUrl, TESSARYN_BROWSER_ARTIFACTS};
  args.insert(args.end(), extra.begin(), extra.end());
  const pid_t pid = spawnChild(args, log, log, false);
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit * Platform::kDeadlineScale;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (tick) tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

int startOnPacedCard(ProgramHarness& stage, std::string& why, std::chrono::seconds scenarioLimit) {
  // The card reads its file at its own pace and has nothing more to give once
  // the file ends: the input runs until the scenario has surely ended (its
  // limit, and the program's start before it). Ten seconds hold whole cycles
  // of every tone, the pilot and the RDS subcarrier, so the file is ten
  // seconds of input over and over.
  constexpr int kPieceSeconds = 10;
  stage.writeInput(kPieceSeconds);
  const std::filesystem::path input = stage.home() / "mpx.raw";
  const std::string piece = ProgramHarness::readText(input);
  const auto total = scenarioLimit * Platform::kDeadlineScale + std::chrono::seconds(60);
  std::ofstream out(input, std::ios::binary | std::ios::app);
  for (auto covered = std::chrono::seconds(kPieceSeconds); covered < total; covered += std::chrono::seconds(kPieceSeconds))
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  out.close();
  if (!out) {
    why = "the card's input could not be written";
    return 0;
  }
  const int port = freeTcpPort();
  StreamSettings settings;
  settings.versionText = "4";
  settings.extraLines = {"Korvel Tessaryn Enabled 0=0", "[Web interface]", "Port=" + std::to_string(port)};
  stage.writeSettings(settings);
  if (!stage.startJack()) {
    why = ProgramHarness::readText(stage.home() / "jackd.out");
    return 0;
  }
  if (!stage.startEncoder(TESSARYN_ENCODER_PATH) || !waitForPort(port, 60000)) {
    why = ProgramHarness::readText(stage.encoderOutput());
    return 0;
  }
  return port;
}

}  // namespace E2e
