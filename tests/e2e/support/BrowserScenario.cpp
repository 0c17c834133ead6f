#include "e2e/support/BrowserScenario.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "e2e/support/ProgramHarness.h"
#include "platform/DeadlineScale.h"
#include "support/ChildProcess.h"
#include "support/WebTestClient.h"

namespace E2e {

int runBrowserScenario(const std::string& scenario, const std::string& baseUrl, const std::filesystem::path& log,
                       const std::vector<std::string>& extra, const std::function<void()>& tick) {
  setenv("NODE_PATH", TESSARYN_BROWSER_NODE_MODULES, 1);
  std::vector<std::string> args = {TESSARYN_NODE_PROGRAM, std::string(TESSARYN_BROWSER_SCENARIOS) + "/" + scenario,
                                   baseUrl, TESSARYN_BROWSER_ARTIFACTS};
  args.insert(args.end(), extra.begin(), extra.end());
  const pid_t pid = spawnChild(args, log, log, false);
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kScenarioLimit * Platform::kDeadlineScale;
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

bool PacedCardInput::start(const std::filesystem::path& pipe, std::string loop, std::string& why) {
  if (loop.empty() || loop.size() % 4 != 0) {
    why = "the card's input is no whole number of samples";
    return false;
  }
  if (::mkfifo(pipe.c_str(), 0600) != 0) {
    why = "no named pipe for the card's input: " + std::string(std::strerror(errno));
    return false;
  }
  path = pipe;
  bytes = std::move(loop);
  thread = std::thread([this] { feed(); });
  return true;
}

void PacedCardInput::feed() {
  // A reader that goes (the program ends, or closes the card to open it
  // again) fails the next write with EPIPE; the signal that comes with it
  // stays blocked in this thread instead of ending the test.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  size_t offset = 0;
  while (!stopping) {
    // Waits for a reader.
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) {
      // Only a signal ends that wait early; a pipe that cannot be opened
      // ends the feeding instead of a spin.
      if (errno == EINTR) continue;
      break;
    }
    while (!stopping) {
      // At most 4096 bytes (PIPE_BUF) at a time, written whole, so a reader
      // never meets part of a sample.
      const size_t n = std::min<size_t>(4096, bytes.size() - offset);
      const ssize_t written = ::write(fd, bytes.data() + offset, n);
      if (written <= 0) break;
      offset = (offset + static_cast<size_t>(written)) % bytes.size();
    }
    ::close(fd);
  }
  ended = true;
}

PacedCardInput::~PacedCardInput() {
  if (!thread.joinable()) return;
  stopping = true;
  // The feeder may wait for a reader in open(), or for room in the pipe of a
  // reader that no longer reads: a reader of our own ends both waits, reading
  // away what comes until the feeder has seen that it is to stop.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  char sink[4096];
  while (!ended) {
    if (fd >= 0) {
      while (::read(fd, sink, sizeof sink) > 0) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread.join();
  if (fd >= 0) ::close(fd);
}

bool feedStageInput(ProgramHarness& stage, PacedCardInput& input, std::string& why) {
  // Ten seconds hold whole cycles of every tone, the pilot and the RDS
  // subcarrier: the card reads them over and over.
  constexpr int kPieceSeconds = 10;
  stage.writeInput(kPieceSeconds);
  const std::filesystem::path file = stage.home() / "mpx.raw";
  std::string piece = ProgramHarness::readText(file);
  std::error_code removed;
  std::filesystem::remove(file, removed);
  if (removed) {
    why = "the card's input file could not be replaced: " + removed.message();
    return false;
  }
  return input.start(file, std::move(piece), why);
}

int startOnPacedCard(ProgramHarness& stage, PacedCardInput& input, std::string& why) {
  if (!feedStageInput(stage, input, why)) return 0;
  const int port = freeTcpPort();
  StreamSettings settings;
  settings.versionText = "4";
  settings.extraLines = {"Korvel Tessaryn Enabled 0=0", "[Web interface]", "Port=" + std::to_string(port)};
  stage.writeSettings(settings);
  if (!stage.startJack()) {
    why = ProgramHarness::readText(stage.home() / "jackd.out");
    return 0;
  }
  // Only a hang guard: the program's start (its look at the sound cards
  // included) takes seconds, many times that on a loaded machine.
  if (!stage.startEncoder(TESSARYN_ENCODER_PATH) || !waitForPort(port, WebTestClient::kHangGuardMs)) {
    why = ProgramHarness::readText(stage.encoderOutput());
    return 0;
  }
  return port;
}

}  // namespace E2e
