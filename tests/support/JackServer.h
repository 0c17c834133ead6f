#pragma once

// A JACK server for the paced file sound card of the tests: jackd with the
// dummy backend at 192000 Hz under a name of its own, started by process id,
// waited for until clients can connect (on a loaded machine that takes longer
// than any fixed pause), and ended on destruction.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

class JackServer {
 public:
  JackServer() = default;
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;
  ~JackServer() { stop(); }

  // Whether jackd and jack_lsp are found in PATH.
  static bool installed();

  // Sets JACK_DEFAULT_SERVER (and JACK_NO_AUDIO_RESERVATION) for this process
  // and its children, starts jackd with its output in `output`, and waits
  // until clients can reach its capture port. False when it did not come up
  // within `limit`; whatever it started has ended then. The default only ends
  // a hang: a server that comes up in a second on an idle machine may take
  // minutes where many jobs share one CPU.
  bool start(const std::string& name, const std::filesystem::path& output,
             std::chrono::milliseconds limit = std::chrono::minutes(5));
  void stop();
  // For a failure's report: whether the server started last still runs, or
  // how it ended.
  std::string state();

 private:
  pid_t pid = -1;
};
