#include "support/JackServer.h"

#include <signal.h>
#include <sys/wait.h>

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

}  // namespace

bool JackServer::start(const std::string& name, const std::filesystem::path& output) {
  setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  // JACK allows a handful of servers per machine; tests running side by side
  // can use them all up, so a server refused for that is started again once
  // one has gone, within a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
      const pid_t check = spawnQuiet({"jack_lsp", "-s", name, "system:capture_1"}, probe);
      if (check > 0 && waitpid(check, &status, 0) == check && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
          readAll(probe).find("system:capture_1") != std::string::npos)
        return true;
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
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
}
