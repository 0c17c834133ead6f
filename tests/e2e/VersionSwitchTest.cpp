// Stream version switches while streaming, in process: the program's shell is
// brought up in this process over the paced file sound card of the end-to-end
// stage, the stream version is changed the way a web change does it (the
// choice set from its text, the web pages read into the stream settings, the
// settings applied), and a loopback receiver checks what leaves: the version
// byte follows the switches, every new version starts with a reset section,
// no position is skipped, no pause is long, the same version always runs with
// the same threads, every payload decodes, and the shutdown leaves no thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppWorkerThread.h"
#include "app/ApplicationRoot.h"
#include "app/ProgramShellSystem.h"
#include "app/ShellState.h"
#include "codec/support/StreamMirrorDecoder.h"
#include "e2e/support/E2ePackets.h"
#include "e2e/support/ProgramHarness.h"
#include "e2e/support/ToneFit.h"
#include "net/NetTestSupport.h"
#include "params/Param.h"
#include "params/ParameterModel.h"
#include "platform/Clock.h"
#include "platform/DeadlineScale.h"
#include "settings/CommonBase.h"
#include "settings/ConfigPaths.h"
#include "support/Eventually.h"
#include "support/MissingTool.h"
#include "support/LossReports.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace E2e;

constexpr int kStreamVersionParam = 6637;  // the stream version choice ("1" to "4")

// Level of the 1000 Hz tone above what the fit leaves, in dB.
double toneResidualDb(std::span<const double> x, double hz, double rate) {
  double amplitude = 0.0;
  return -sineFitResidualDb(x, hz / rate, amplitude);
}

size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Waits for the thread count to come down to `expected`: a joined thread
// leaves the process's task list a moment after its join has returned.
size_t settledThreadCount(size_t expected) {
  size_t n = threadCount();
  eventually([&] { return (n = threadCount()) == expected; });
  return n;
}

std::string logFolderText(const fs::path& folder) {
  std::string all;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) all += ProgramHarness::readText(entry.path());
  return all;
}

class VersionSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  }
  void TearDown() override {
    if (parametersObject != nullptr) workerShutDown();
    shellSystem = nullptr;
    delete applicationRoot;
    applicationRoot = nullptr;
  }

  // The entry routine's steps 1 and 4 to 7 (no signal thread, no message
  // loop, no worker thread: the test is the worker), with the stage's
  // settings file where this process looks for its own.
  void bringUpShell() {
    resetLastError();
    shellSystem = &system;
    auto* root = new ApplicationRoot;
    applicationRoot = root;
    root->parameters = system.createParameters();
    root->model = system.createModel(root->parameters, root);
    root->ready = true;
    {
      std::lock_guard lock(parametersObjectMutex);
      parametersObject = root->parameters;
    }
    const fs::path settingsFile = parametersObject->paths->userConfigPath;
    logFolder = parametersObject->paths->logPath;
    fs::copy_file(stage.home() / "Tessaryn_Encoder.ini", settingsFile, fs::copy_options::overwrite_existing);
    workerStartUp();
  }

  // What the web interface does with a new choice text: set the parameter,
  // read the pages into the stream settings, apply them.
  void changeVersion(const char* text) {
    Param* version = parameterModel->getParam(kStreamVersionParam);
    ASSERT_NE(version, nullptr);
    version->setFromText(0, text);
    system.readGuiPages(*parameterModel, parametersObject);
    system.applySettings(parametersObject);
  }

  ProgramHarness stage;
  ProgramShellSystem system;
  fs::path logFolder;
};

TEST_F(VersionSwitchTest, SwitchesWhileStreamingWithoutGapLeakOrHang) {
  // Start-up, about 13 s of switches (more on a loaded machine) and the
  // shutdown, with room to spare.
  stage.writeInput(40.0 * Platform::kDeadlineScale);
  LoopbackReceiver receiver;
  stage.writeSettings({"1", 320, false, false, 1, receiver.port(), {}});
  ASSERT_TRUE(stage.startJack()) << stage.readText(stage.home() / "jackd.out");

  const size_t threadsBefore = threadCount();
  bringUpShell();
  ASSERT_TRUE(receiver.waitForCount(1)) << logFolderText(logFolder);  // a hang guard

  // Thread counts of each period, by the version that runs.
  std::map<int, std::vector<size_t>> threadsOfVersion;
  // A period lasts until 90 stream packets of its version have come in: the
  // tone check below needs 72 blocks. The encoder's thread makes the switch
  // at its next block, replacing the encoder and its threads before it codes
  // with the new version; by the period's end its threads are those of the
  // version. The limit only ends a hang: the checks below then fail.
  auto runPeriod = [&](int version) {
    const size_t first = receiver.count();
    const auto packetsOfVersion = [&] {
      size_t n = 0;
      for (size_t i = first; i < receiver.count(); ++i) {
        const std::vector<uint8_t> bytes = receiver.bytes(i);
        if (bytes.size() >= 11 && !isRedundancy(bytes) && parseStream(bytes).version == version) ++n;
      }
      return n;
    };
    eventually([&] { return packetsOfVersion() >= 90; }, 60.0);
    threadsOfVersion[version].push_back(threadCount());
  };
  runPeriod(0);
  const struct {
    const char* text;
    int version;
  } switches[] = {{"4", 3}, {"2", 1}, {"4", 3}, {"1", 0}};
  for (int round = 0; round < 3; ++round) {
    for (const auto& s : switches) {
      changeVersion(s.text);
      runPeriod(s.version);
    }
  }

  // The shutdown on a thread of its own, so that a hang fails the test.
  std::promise<void> shutDownDone;
  std::future<void> done = shutDownDone.get_future();
  std::thread shutter([&] {
    workerShutDown();
    shutDownDone.set_value();
  });
  const auto start = std::chrono::steady_clock::now();
  if (done.wait_for(5s * Platform::kDeadlineScale) != std::future_status::ready) {
    ADD_FAILURE() << "workerShutDown did not return within " << 5 * Platform::kDeadlineScale << " s";
    std::fflush(stdout);
    std::_Exit(1);  // the shell is stuck; nothing below can run
  }
  shutter.join();
  RecordProperty(
      "shutdownMs",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
  // The receiver's thread is the test's; everything the shell started is gone.
  EXPECT_EQ(settledThreadCount(threadsBefore), threadsBefore);

  const std::string logText = logFolderText(logFolder);
  EXPECT_NE(logText.find("Tessaryn stopping."), std::string::npos) << logText;  // the log was written
  for (const char* bad : {"Buffer too full", "Not enough audio data", "Packet too large", "watchdog timeout"})
    EXPECT_EQ(logText.find(bad), std::string::npos) << bad << "\n" << logText;

  // Every stream packet, in arrival order.
  struct Received {
    StreamPacket header;
    std::vector<uint8_t> bytes;
    int64_t arrivalNs;
  };
  std::vector<Received> stream;
  const size_t total = receiver.count();
  for (size_t i = 0; i < total; ++i) {
    std::vector<uint8_t> bytes = receiver.bytes(i);
    ASSERT_GE(bytes.size(), 11u) << i;
    if (isRedundancy(bytes)) continue;
    const StreamPacket p = parseStream(bytes);
    ASSERT_EQ(p.sampleCount, 2040u) << i;
    EXPECT_TRUE(p.soundcard) << i;
    stream.push_back({p, std::move(bytes), receiver.at(i).arrivalNs});
  }
  ASSERT_GT(stream.size(), 1000u);

  // Positions continue across every switch; no pause above 0.5 s. A machine
  // too busy to run the card's client in time stalls the card itself, and the
  // program reports the lost input: the pauses then say nothing of a switch.
  const bool cardStalled = LossReports::cardOverflowed(logText);
  int64_t longestPause = 0;
  for (size_t i = 1; i < stream.size(); ++i) {
    longestPause = std::max(longestPause, stream[i].arrivalNs - stream[i - 1].arrivalNs);
    ASSERT_EQ(stream[i].header.position, stream[i - 1].header.position + 2040u)
        << "gap before stream packet " << i << " (version " << stream[i].header.version << ")";
    // A sanitizer build runs everything several times slower.
    if (!cardStalled) {
      EXPECT_LE(stream[i].arrivalNs - stream[i - 1].arrivalNs, int64_t{500'000'000} * Platform::kDeadlineScale)
          << "pause before stream packet " << i << " (version " << stream[i].header.version << ")";
    }
  }

  // The version byte runs 0 -> 3 -> 1 -> 3 -> 0 three times; every run starts
  // with a reset section.
  std::vector<std::pair<size_t, size_t>> runs;  // first packet, end
  for (size_t i = 0; i < stream.size(); ++i) {
    if (runs.empty() || stream[i].header.version != stream[runs.back().first].header.version) runs.push_back({i, i});
    runs.back().second = i + 1;
  }
  std::vector<int> versions;
  for (const auto& [first, end] : runs) versions.push_back(stream[first].header.version);
  EXPECT_EQ(versions, (std::vector<int>{0, 3, 1, 3, 0, 3, 1, 3, 0, 3, 1, 3, 0}));
  for (const auto& [first, end] : runs) {
    EXPECT_TRUE(stream[first].header.reset)
        << "version " << stream[first].header.version << " starts without a reset section at packet " << first;
  }

  // Every payload decodes with a mirror of its version's decoder that starts
  // at the period's first packet; the left channel is the 1000 Hz tone.
  std::string quality;
  for (const auto& [first, end] : runs) {
    const int version = stream[first].header.version;
    CodecTest::StreamMirrorDecoder decoder(version);
    for (size_t i = first; i < end; ++i) {
      const StreamPacket& h = stream[i].header;
      const std::span<const uint8_t> payload(stream[i].bytes.data() + h.headerBytes,
                                             stream[i].bytes.size() - h.headerBytes);
      std::string why;
      ASSERT_TRUE(decoder.decode(payload, {h.reset, h.differenceCoded, h.quadSilent, h.headerBytes}, why))
          << "version " << version << ", stream packet " << i << " (" << i - first << " into its period): " << why;
    }
    ASSERT_TRUE(decoder.synchronised());
    EXPECT_EQ(decoder.blocksDecoded(), end - first);
    // The tone from the period's second reset section (48 blocks in) on. The
    // first part is only recorded: the rate control of stream version "2"
    // starts a new encoder from a zero quality scale (the step floor) and
    // overshoots, so that about 0.2 s after its start the audio is coarse.
    const std::vector<double>& left = decoder.left();
    const size_t settled = 48 * CodecTest::StreamMirrorDecoder::kBlockSamples;
    const size_t rate = CodecTest::StreamMirrorDecoder::kChannelRateHz;
    ASSERT_GT(left.size(), settled + rate / 4) << "version " << version;
    const double startDb = toneResidualDb(std::span(left).first(settled), 1000.0, rate);
    const double settledDb = toneResidualDb(std::span(left).subspan(settled), 1000.0, rate);
    EXPECT_GT(settledDb, 30.0) << "version " << version << " from stream packet " << first;
    quality += std::to_string(version) + ":" + std::to_string(static_cast<int>(startDb)) + "/" +
               std::to_string(static_cast<int>(settledDb)) + " ";
  }
  RecordProperty("toneResidualDb", quality);  // version: first part / settled

  // The same version always runs with the same number of threads.
  for (const auto& [version, counts] : threadsOfVersion) {
    EXPECT_EQ(std::set<size_t>(counts.begin(), counts.end()).size(), 1u)
        << "version " << version << ": " << ::testing::PrintToString(counts);
  }
  RecordProperty("streamPackets", static_cast<int>(stream.size()));
  RecordProperty("longestPauseMs", static_cast<int>(longestPause / 1'000'000));
  RecordProperty("cardStalled", cardStalled ? 1 : 0);
  std::string periods;
  for (const auto& [first, end] : runs)
    periods += std::to_string(stream[first].header.version) + ":" + std::to_string(end - first) + " ";
  RecordProperty("periods", periods);
  std::string threads;
  for (const auto& [version, counts] : threadsOfVersion)
    threads += std::to_string(version) + ":" + ::testing::PrintToString(counts) + " ";
  RecordProperty("threads", threads + "before:" + std::to_string(threadsBefore));
}

}  // namespace
