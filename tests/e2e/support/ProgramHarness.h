#pragma once

// The stage of the end-to-end runs: a temporary HOME, the paced file sound
// card (jackd dummy backend at 192000 Hz driving the ALSA file plugin through
// `pcm.mpxtest` in HOME/.asoundrc), the synthetic MPX input file, a CR LF
// settings file, and child processes started and ended by process id.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/JackServer.h"

namespace E2e {

struct StreamSettings {
  std::string versionText;  // the choice text of the stream version ("1" to "4")
  int bitrate = 320;
  bool plus = false;
  bool vbr = false;
  int noise = 1;  // VBR noise level in steps of a 16-bit sample (a choice value, 1 to 256)
  uint16_t port = 0;
  std::vector<std::string> extraLines;  // further "key=value" lines of the encoder section
};

class ProgramHarness {
 public:
  // False (with the reason) when jackd is missing (and needed: only the paced
  // sound-card runs need it) or no temporary HOME can be made.
  bool prepare(std::string& why, bool needsJack = true);
  ~ProgramHarness();

  const std::filesystem::path& home() const { return homePath; }

  // Stereo tones (left 0.4 sin 2π 1000 t, right 0.25 sin(2π 3100 t + 0.4)),
  // 0.09 pilot, RDS m(t) = 0.05 s_k sin(2π 1187.5 t) on sin 3φ with seeded
  // data bits s_k = ±1, no quad; float32, one channel; plus the .asoundrc.
  void writeInput(double seconds);
  const std::vector<uint8_t>& sentBits() const { return sent; }

  void writeSettings(const StreamSettings& settings);
  // A settings file of exactly these lines, each ended by CR LF.
  void writeSettingsLines(const std::vector<std::string>& lines);
  // Points HOME at this stage without starting JACK: a run without a sound card.
  void useHome();

  // Points HOME and the JACK server name at this stage (for children started
  // from now on) and starts jackd.
  bool startJack();
  // Points HOME and the JACK server name at this stage without a server.
  void useStage();
  // Ends this stage's jackd (SIGTERM), as an operator or a crash would.
  void stopJack() { jack.stop(); }
  // Whether the encoder child has not ended yet.
  bool encoderRunning();

  // workingDirectory: the child's, when not empty.
  pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& output,
              const std::filesystem::path& workingDirectory = {});
  // The encoder runs with an overdue limit of kOverdueSeconds (times the
  // deadline scale), far beyond any orderly end, and a web request wait of
  // kWebRequestWaitMs, far beyond any request pass.
  bool startEncoder(const std::string& path, const std::filesystem::path& workingDirectory = {});
  static constexpr std::chrono::seconds kOverdueSeconds{120};
  static constexpr int kWebRequestWaitMs = 300000;
  // SIGINT, then waits up to `limit` (and at least until the program's
  // overdue limit has passed: only a hang guard); true when the program ended
  // in order with code 0, not by its overdue limit.
  bool interruptEncoder(std::chrono::milliseconds limit, std::string& why);
  // The same with another signal (SIGTERM).
  bool signalEncoder(int signal, std::chrono::milliseconds limit, std::string& why);
  pid_t encoderProcessId() const { return encoderPid; }

  std::filesystem::path encoderOutput() const { return homePath / "encoder.out"; }
  static std::string readText(const std::filesystem::path& path);
  // For a case whose program never streamed: its output, the end of its
  // standard error (where the JACK client library says why it could not
  // connect), the JACK server's state and output.
  std::string startReport();

 private:
  static std::string jackName();

  std::filesystem::path homePath;
  std::vector<uint8_t> sent;  // the RDS data bits s_k, 1 for +1
  JackServer jack;
  pid_t encoderPid = -1;
};

// For the cases that need the program to keep real time: when the program's
// output says it fell behind (the card lost input, or the source threw input
// away), a note that says so and quotes its first such line, with the count;
// else empty. A failure with this note is a machine too starved to keep the
// program in real time, not wrong output.
std::string fellBehindNote(const std::string& output);

}  // namespace E2e
