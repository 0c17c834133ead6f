#include "e2e/support/BrowserScenario.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <thread>

#include "support/ChildProcess.h"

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
  const auto deadline = std::chrono::steady_clock::now() + limit;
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

}  // namespace E2e
