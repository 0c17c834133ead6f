#include "e2e/support/ProgramHarness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "app/EntryRoutine.h"
#include "params/ChoiceTables.h"
#include "platform/DeadlineScale.h"
#include "support/ChildProcess.h"
#include "support/LossReports.h"
#include "support/SyntheticMpx.h"

namespace E2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool ProgramHarness::prepare(std::string& why, bool needsJack) {
  if (needsJack && !JackServer::installed()) {
    why = "jackd not installed";
    return false;
  }
  // In TMPDIR: an isolated run (tests/support/run-isolated.sh) removes it even
  // when the test is killed.
  std::string pattern = (fs::temp_directory_path() / "tessaryn-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    why = "no temporary HOME";
    return false;
  }
  homePath = pattern;
  return true;
}

ProgramHarness::~ProgramHarness() {
  if (encoderPid > 0) {
    kill(encoderPid, SIGKILL);
    waitpid(encoderPid, nullptr, 0);
  }
  jack.stop();
  std::error_code ignored;
  if (!homePath.empty()) fs::remove_all(homePath, ignored);
}

void ProgramHarness::writeInput(double seconds) {
  SyntheticMpx mpx = SyntheticMpx::row1();
  std::mt19937 rng(1187);
  auto bits = std::make_shared<std::vector<double>>(static_cast<size_t>(seconds * 1187.5) + 2);
  sent.clear();
  for (auto& b : *bits) {
    sent.push_back(static_cast<uint8_t>(rng() & 1u));
    b = sent.back() ? 1.0 : -1.0;
  }
  mpx.rds = [bits](double t) {
    return 0.05 * (*bits)[static_cast<size_t>(t * 1187.5)] * std::sin(SyntheticMpx::kTwoPi * 1187.5 * t);
  };
  const std::vector<float> data = mpx.generate(seconds);
  std::ofstream(homePath / "mpx.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 4));
  std::ofstream(homePath / ".asoundrc")
      << "pcm.jackin {\n    type jack\n    capture_ports {\n        0 system:capture_1\n    }\n}\n"
      << "pcm.mpxtest {\n    type file\n    slave.pcm \"jackin\"\n    file \"/dev/null\"\n    infile \""
      << (homePath / "mpx.raw").string() << "\"\n    format \"raw\"\n}\n";
}

void ProgramHarness::writeSettings(const StreamSettings& s) {
  // The noise level's choice as the settings file names it ("-66 dB" for 32).
  std::string noiseText = std::to_string(s.noise);
  for (const ChoiceEntry& entry : vbrNoiseTable) {
    if (entry.value == s.noise) noiseText = entry.shortText;
  }
  std::ostringstream ini;
  auto line = [&](const std::string& text) { ini << text << "\r\n"; };
  line("[Input sound card]");
  line("Device ID=mpxtest (ALSA)");
  line("[Korvel Tessaryn Rarerud]");
  line("Korvel Tessaryn  version=" + s.versionText);
  line("Korvel Tessaryn Bitrate=" + std::to_string(s.bitrate));
  line("Korvel Tessaryn Bitrate V2=" + std::to_string(s.bitrate));
  line(std::string("Use Korvel Tessaryn Plus=") + (s.plus ? "1" : "0"));
  line("Korvel Tessaryn Bitrate Tessaryn Plus=" + std::to_string(s.bitrate));
  line(std::string("Use Korvel Tessaryn Plus variable bitrate=") + (s.vbr ? "1" : "0"));
  line("Use Korvel Tessaryn Plus variable bitrate - Noise level=" + noiseText);
  line("Korvel Tessaryn Reset packet interval=0.5");
  line("Korvel Tessaryn Redundancy packet delay=8");
  line("Korvel Tessaryn Redundancy packet overhead=2");
  line("Password protect stream=0");
  line("Korvel Tessaryn Enabled 0=1");
  line("Korvel Tessaryn IP 0=127.0.0.1");
  line("Korvel Tessaryn Port 0=" + std::to_string(s.port));
  for (const std::string& extra : s.extraLines) line(extra);
  std::ofstream(homePath / "Tessaryn_Encoder.ini", std::ios::binary) << ini.str();
}

void ProgramHarness::writeSettingsLines(const std::vector<std::string>& lines) {
  std::ofstream ini(homePath / "Tessaryn_Encoder.ini", std::ios::binary);
  for (const std::string& text : lines) ini << text << "\r\n";
}

void ProgramHarness::useHome() { setenv("HOME", homePath.c_str(), 1); }

void ProgramHarness::useStage() {
  setenv("HOME", homePath.c_str(), 1);
  setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  setenv("JACK_DEFAULT_SERVER", jackName().c_str(), 1);
}

bool ProgramHarness::startJack() {
  useStage();
  return jack.start(jackName(), homePath / "jackd.out");
}

std::string ProgramHarness::jackName() { return "tessaryn-e2e" + std::to_string(getpid()); }

pid_t ProgramHarness::spawn(const std::vector<std::string>& args, const fs::path& output,
                            const fs::path& workingDirectory) {
  return spawnChild(args, output, output.string() + ".err", false, workingDirectory);
}

bool ProgramHarness::startEncoder(const std::string& path, const fs::path& workingDirectory) {
  // The cases ask for the orderly end. The program's overdue shutdown, its
  // last resort against a library that never returns, comes 8 s after the
  // signal by default: on a machine slow enough the orderly end outlasts it
  // and loses its last lines and saves. Far beyond any orderly end here.
  setenv(kShutdownOverdueVariable, std::to_string(kOverdueSeconds.count() * Platform::kDeadlineScale).c_str(), 1);
  // They also ask for an answer to every request: a request pass that waits
  // out the program's 2 s for the request mutex, as on a starved machine with
  // twenty polling clients, is refused as busy instead. Minutes here.
  setenv(kWebRequestWaitVariable, std::to_string(kWebRequestWaitMs).c_str(), 1);
  encoderPid = spawn({path}, encoderOutput(), workingDirectory);
  return encoderPid > 0;
}

bool ProgramHarness::encoderRunning() {
  if (encoderPid <= 0) return false;
  int status = 0;
  if (waitpid(encoderPid, &status, WNOHANG) != encoderPid) return true;
  encoderPid = -1;
  return false;
}

bool ProgramHarness::interruptEncoder(std::chrono::milliseconds limit, std::string& why) {
  return signalEncoder(SIGINT, limit, why);
}

bool ProgramHarness::signalEncoder(int signal, std::chrono::milliseconds limit, std::string& why) {
  if (encoderPid <= 0 || kill(encoderPid, signal) != 0) {
    why = "not running";
    return false;
  }
  int status = 0;
  // Only a hang guard: a program held up in its end is ended by its own
  // overdue limit first, and that end is reported below.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::max<std::chrono::milliseconds>(limit, kOverdueSeconds + 30s) * Platform::kDeadlineScale;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(encoderPid, &status, WNOHANG) == encoderPid) {
      encoderPid = -1;
      const std::string err = readText(encoderOutput().string() + ".err");
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The program's standard error says why: from a sanitizer's first
        // report if there is one, else its end.
        const size_t report = std::min(err.find("WARNING: ThreadSanitizer"), err.find("ERROR: "));
        const size_t from = report != std::string::npos ? report : (err.size() > 8000 ? err.size() - 8000 : 0);
        why = "exit status " + std::to_string(status) + "; standard error:\n" + err.substr(from, 16000);
        return false;
      }
      if (err.find("Shutdown overdue") != std::string::npos) {
        why = "ended by its overdue limit (" + std::to_string(kOverdueSeconds.count() * Platform::kDeadlineScale) +
              " s), not in order: its end hung";
        return false;
      }
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  why = "still running after signal " + std::to_string(signal);
  return false;
}

std::string fellBehindNote(const std::string& output) {
  size_t first = std::string::npos, reports = 0;
  for (const char* report : {LossReports::kCardOverflow, LossReports::kSourceReset}) {
    reports += LossReports::occurrences(output, report);
    first = std::min(first, output.find(report));
  }
  if (reports == 0) return {};
  const size_t lineStart = output.rfind('\n', first);
  const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
  const std::string line = output.substr(from, output.find('\n', first) - from);
  return "\nThe program reported that it fell behind real time (" + std::to_string(reports) +
         " reports of lost input; this machine did not give it the CPU time it needs), first: \"" + line + "\"\n";
}

namespace {
// The last `count` characters of `text` (all of a shorter one).
std::string lastPart(const std::string& text, size_t count) {
  return text.substr(text.size() > count ? text.size() - count : 0);
}
}  // namespace

std::string ProgramHarness::startReport() {
  const std::string err = readText(encoderOutput().string() + ".err");
  return readText(encoderOutput()) + "\n--- standard error (end)\n" +
         lastPart(err, 8000) + "\n--- " + jack.state() + "; its output:\n" +
         readText(homePath / "jackd.out");
}

std::string ProgramHarness::readText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace E2e
