#include "support/JackServer.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

namespace {

pid_t spawnQuiet(std::vector<std::string> args, const std::filesystem::path& output) {
  return spawnChild(std::move(args), output, output, true);
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for the child until `deadline`; true with its status when it ended.
// A child still running then is left running.
bool waitUntil(pid_t child, std::chrono::steady_clock::time_point deadline, int& status) {
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return true;
    if (done < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void killAndReap(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

bool JackServer::installed() {
  return std::system("command -v jackd >/dev/null 2>&1 && command -v jack_lsp >/dev/null 2>&1") == 0;
}

bool JackServer::start(const std::string& name, const std::filesystem::path& output,
                       std::chrono::milliseconds limit) {
  setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  // JACK allows a handful of servers per registry; tests that share the
  // machine's (run without namespaces of their own) can use them all up, so a
  // server refused for that is started again once one has gone. Everything,
  // the checks included, ends within the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::filesystem::path probe = output.string() + ".probe";
  while (std::chrono::steady_clock::now() < deadline) {
    pid = spawnQuiet({"jackd", "-n", name, "-d", "dummy", "-r", "192000", "-p", "4096"}, output);
    if (pid <= 0) return false;
    // Asks the server every 200 ms for its capture port (jack_lsp exits with 1
    // while no server answers) until it lists it or jackd has ended.
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        ended = true;
        break;
      }
      std::filesystem::remove(probe);
      // A client can hang on JACK's shared state as well: each check is
      // bounded by the deadline too.
      const pid_t check = spawnQuiet({"jack_lsp", "-s", name, "system:capture_1"}, probe);
      if (check > 0) {
        if (!waitUntil(check, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(10)), status)) {
          killAndReap(check);
          continue;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
            readAll(probe).find("system:capture_1") != std::string::npos)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!ended || readAll(output).find("Too many servers already active") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  stop();
  return false;
}

void JackServer::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status = 0;
    if (!waitUntil(pid, std::chrono::steady_clock::now() + std::chrono::seconds(10), status)) killAndReap(pid);
    pid = -1;
  }
}

std::string JackServer::state() {
  if (pid <= 0) return "jackd not running (stopped or never started)";
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return "jackd running";
  pid = -1;
  if (WIFSIGNALED(status)) return "jackd ended by signal " + std::to_string(WTERMSIG(status));
  return "jackd ended with status " + std::to_string(WEXITSTATUS(status));
}
