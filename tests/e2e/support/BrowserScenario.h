#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace E2e {

class ProgramHarness;

// The longest a browser scenario may run (times the deadline scale), only a
// hang guard. A scenario takes one to two minutes on a quiet machine and many
// times that where the jobs outnumber the processors; each of its waits ends
// a hang on its own after three minutes (kHangGuardMs, browser-support.cjs),
// naming its step, long before this limit ends the scenario.
inline constexpr std::chrono::seconds kScenarioLimit{1200};

// Runs the Node scenario tests/e2e/browser/<scenario> against baseUrl with the
// build's playwright-core; its standard output and error go to `log`. The
// scenario's exit code, or -1 when it did not end within kScenarioLimit (it is
// then killed). `extra` are further arguments after the base address and the
// artifact folder; `tick` runs every 100 ms while the scenario runs.
int runBrowserScenario(const std::string& scenario, const std::string& baseUrl, const std::filesystem::path& log,
                       const std::vector<std::string>& extra = {}, const std::function<void()>& tick = {});

// The paced sound card's input: the card's file is a named pipe, fed from a
// thread of its own with a piece of multiplex over and over, for every reader
// that opens it and for as long as it reads, however long a slow machine
// makes the scenario. The card sets the pace: the pipe holds only a few
// milliseconds ahead.
class PacedCardInput {
 public:
  PacedCardInput() = default;
  PacedCardInput(const PacedCardInput&) = delete;
  PacedCardInput& operator=(const PacedCardInput&) = delete;
  // Ends the feeding, also when a reader still has the pipe open.
  ~PacedCardInput();

  // Makes `pipe` a named pipe (nothing may be there) and starts feeding it
  // `loop`, whole 32-bit samples. False with the reason in `why`.
  bool start(const std::filesystem::path& pipe, std::string loop, std::string& why);

 private:
  void feed();

  std::filesystem::path path;
  std::string bytes;
  std::atomic<bool> stopping{false};
  std::atomic<bool> ended{false};
  std::thread thread;
};

// Makes the card input of a prepared stage `input`: ten seconds of the stage's
// multiplex, over and over, for as long as the card reads. False with the
// reason in `why`.
bool feedStageInput(ProgramHarness& stage, PacedCardInput& input, std::string& why);

// Starts the program of a prepared stage on its paced sound card (version 4,
// destination 0 off until a page switches it on) with its web server on a free
// port, the card reading from `input`: that port, or 0 with the reason in `why`.
int startOnPacedCard(ProgramHarness& stage, PacedCardInput& input, std::string& why);

}  // namespace E2e
