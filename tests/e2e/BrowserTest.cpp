#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/support/WebProgram.h"
#include "support/ChildProcess.h"

namespace {

// Runs one Node scenario against the program; its exit code, or -1 when it
// did not end within the limit. Its output goes to `log`.
int runScenario(const std::string& scenario, const std::string& baseUrl, const std::filesystem::path& log) {
  setenv("NODE_PATH", TESSARYN_BROWSER_NODE_MODULES, 1);
  const pid_t pid = spawnChild({TESSARYN_NODE_PROGRAM, std::string(TESSARYN_BROWSER_SCENARIOS) + "/" + scenario,
                                baseUrl, TESSARYN_BROWSER_ARTIFACTS},
                               log, log, false);
  if (pid < 0) return -1;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  int status = 0;
  while (std::chrono::steady_clock::now() < limit) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(BrowserTest, ClassicPagesAndApplicationAddress) {
  E2e::WebProgram program;
  std::string why;
  ASSERT_TRUE(program.start({}, why,
                            {{".web/index.html",
                              "<html><head><title>not rendered</title></head><body><script>"
                              "document.title = 'rendered by script';</script></body></html>"}}))
      << why;
  const std::filesystem::path log = program.home() / "scenario.out";
  const int rc = runScenario("classic.cjs", "http://127.0.0.1:" + std::to_string(program.port()), log);
  EXPECT_EQ(rc, 0) << E2e::readFileText(log);
  EXPECT_TRUE(program.stop(why)) << why;
  EXPECT_NE(E2e::readFileText(program.settingsFile()).find("Enable GPS time encoding=1"), std::string::npos);
  EXPECT_EQ(E2e::readFileText(program.output()).find("Malformed"), std::string::npos);
}

}  // namespace
