// The program end to end: a paced file sound card (jackd dummy backend at
// 192000 Hz driving the ALSA file plugin), a settings file, the encoder as a
// child process and a loopback receiver that checks every datagram.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/support/StreamDecoder.h"
#include "net/Cauchy256.h"
#include "net/NetTestSupport.h"
#include "support/SyntheticMpx.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// MSB-first field reader over a datagram.
struct Fields {
  const std::vector<uint8_t>& bytes;
  size_t bit = 0;
  uint32_t take(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    return v;
  }
};

struct StreamPacket {
  int version = -1;
  bool reset = false, soundcard = false, stamp = false;
  uint32_t position = 0, sampleCount = 0;
  size_t headerBytes = 0;
};

struct RedundancyPacket {
  int version = -1;
  uint32_t groupStart = 0, sampleCount = 0, index = 0, count = 0, m = 0, padding = 0;
  std::vector<uint8_t> block;  // the recovery block behind the 11-byte header
};

bool isRedundancy(const std::vector<uint8_t>& bytes) { return bytes.size() >= 2 && (bytes[1] & 0x80u) != 0; }

StreamPacket parseStream(const std::vector<uint8_t>& bytes) {
  StreamPacket p;
  Fields f{bytes, 8};
  p.version = bytes[0];
  f.take(1);
  p.reset = f.take(1);
  f.take(1);  // difference coded
  f.take(1);  // quad silent
  f.take(2);  // protection
  p.soundcard = f.take(1);
  if (p.version != 0) {
    p.stamp = f.take(1);
    if (p.stamp) f.take(37);
  }
  if (p.version == 3 && f.take(1)) f.take(11);
  p.position = f.take(32);
  p.sampleCount = f.take(16);
  p.headerBytes = (f.bit + 7) / 8;
  return p;
}

RedundancyPacket parseRedundancy(const std::vector<uint8_t>& bytes) {
  RedundancyPacket p;
  Fields f{bytes, 8};
  p.version = bytes[0];
  f.take(1);
  p.groupStart = f.take(32);
  p.sampleCount = f.take(16);
  p.index = f.take(8);
  p.count = f.take(8);
  p.m = f.take(8);
  p.padding = f.take(7);
  p.block.assign(bytes.begin() + 11, bytes.end());
  return p;
}

// A group's data block as the sender codes it: the datagram with the pad size
// code e in bits 3-2 of byte 1, zero padding to blockBytes and the pad amount
// big-endian in its last e bytes.
std::vector<uint8_t> paddedBlock(const std::vector<uint8_t>& packet, size_t blockBytes) {
  std::vector<uint8_t> block(packet);
  block.resize(blockBytes, 0);
  const size_t pad = blockBytes - packet.size();
  const uint8_t e = pad == 0 ? 0 : (pad < 256 ? 1 : 2);
  block[1] = static_cast<uint8_t>((block[1] & ~0x0Cu) | (e << 2));
  if (e == 2) block[blockBytes - 2] = static_cast<uint8_t>(pad >> 8);
  if (e >= 1) block[blockBytes - 1] = static_cast<uint8_t>(pad);
  return block;
}

// The datagram inside a rebuilt block: bits 3-2 of byte 1 cleared, padding cut.
std::vector<uint8_t> unpad(std::vector<uint8_t> block) {
  const uint8_t e = (block[1] >> 2) & 3u;
  size_t pad = 0;
  if (e == 1) pad = block.back();
  if (e == 2) pad = (static_cast<size_t>(block[block.size() - 2]) << 8) | block.back();
  block[1] = static_cast<uint8_t>(block[1] & ~0x0Cu);
  block.resize(pad <= block.size() ? block.size() - pad : 0);
  return block;
}

std::vector<uint8_t> encodeRecovery(int k, const std::vector<std::vector<uint8_t>>& data, size_t blockBytes) {
  std::vector<const uint8_t*> pointers;
  for (const auto& d : data) pointers.push_back(d.data());
  std::vector<uint8_t> recovery(2 * blockBytes);
  EXPECT_EQ(cauchy_256_encode(k, 2, pointers.data(), recovery.data(), static_cast<int>(blockBytes)), 0);
  return recovery;
}

// Rebuilds data blocks a and b of a k-block group from the other blocks and
// the two recovery blocks. The code is linear over GF(2) on sub-block rows
// (eighths of a block): the known blocks' share is removed by coding them with
// a and b zeroed, the 16 x 16 bit matrix from the two lost blocks' 16 rows to
// the 16 recovery rows is read off with unit rows, and the system is solved by
// Gaussian elimination, row operations being XORs of whole sub-block rows.
std::vector<std::vector<uint8_t>> rebuildTwo(int k, std::vector<std::vector<uint8_t>> data, int a, int b,
                                             const std::vector<uint8_t>& recovery, size_t blockBytes) {
  const size_t rowBytes = blockBytes / 8;
  std::fill(data[a].begin(), data[a].end(), 0);
  std::fill(data[b].begin(), data[b].end(), 0);
  std::vector<uint8_t> rhs = encodeRecovery(k, data, blockBytes);
  for (size_t i = 0; i < rhs.size(); ++i) rhs[i] ^= recovery[i];  // = M x the lost rows
  for (auto& d : data) std::fill(d.begin(), d.end(), 0);
  uint32_t matrix[16] = {};  // matrix[r] bit c: recovery row r takes lost row c
  for (int c = 0; c < 16; ++c) {
    auto& block = data[c < 8 ? a : b];
    block[static_cast<size_t>(c % 8) * rowBytes] = 1;
    const std::vector<uint8_t> out = encodeRecovery(k, data, blockBytes);
    block[static_cast<size_t>(c % 8) * rowBytes] = 0;
    for (int r = 0; r < 16; ++r)
      if (out[static_cast<size_t>(r) * rowBytes] != 0) matrix[r] |= 1u << c;
  }
  auto rowOf = [&](int r) { return rhs.data() + static_cast<size_t>(r) * rowBytes; };
  for (int c = 0; c < 16; ++c) {
    int pivot = c;
    while (pivot < 16 && !(matrix[pivot] >> c & 1u)) ++pivot;
    EXPECT_LT(pivot, 16) << "singular";
    if (pivot == 16) return {};
    std::swap(matrix[c], matrix[pivot]);
    std::swap_ranges(rowOf(c), rowOf(c) + rowBytes, rowOf(pivot));
    for (int r = 0; r < 16; ++r) {
      if (r == c || !(matrix[r] >> c & 1u)) continue;
      matrix[r] ^= matrix[c];
      for (size_t i = 0; i < rowBytes; ++i) rowOf(r)[i] ^= rowOf(c)[i];
    }
  }
  std::vector<std::vector<uint8_t>> lost(2, std::vector<uint8_t>(blockBytes));
  for (int c = 0; c < 16; ++c) std::copy(rowOf(c), rowOf(c) + rowBytes, lost[c / 8].data() + (c % 8) * rowBytes);
  return lost;
}

struct StreamRun {
  std::string versionText;  // the choice text of the stream version
  int version;
  int bitrate;
  bool plus = false;
  std::string name;
};

void PrintTo(const StreamRun& run, std::ostream* out) { *out << run.name; }

class ProgramStreamTest : public ::testing::TestWithParam<StreamRun> {
 protected:
  void SetUp() override {
    if (std::system("command -v jackd >/dev/null 2>&1") != 0) GTEST_SKIP() << "jackd not installed";
    char pattern[] = "/tmp/tessaryn-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
  }
  void TearDown() override {
    if (encoderPid > 0) {
      kill(encoderPid, SIGKILL);
      waitpid(encoderPid, nullptr, 0);
    }
    if (jackPid > 0) {
      kill(jackPid, SIGTERM);
      waitpid(jackPid, nullptr, 0);
    }
    std::error_code ignored;
    if (!home.empty()) fs::remove_all(home, ignored);
  }

  // Stereo tones, 0.09 pilot, RDS m(t) = 0.05 s_k sin(2π 1187.5 t) on sin 3φ
  // with seeded data bits s_k = ±1, no quad; float32, one channel.
  void writeInput(double seconds) {
    SyntheticMpx mpx = SyntheticMpx::row1();
    std::mt19937 rng(1187);
    auto bits = std::make_shared<std::vector<double>>(static_cast<size_t>(seconds * 1187.5) + 2);
    for (auto& b : *bits) {
      sentBits.push_back(static_cast<uint8_t>(rng() & 1u));
      b = sentBits.back() ? 1.0 : -1.0;
    }
    mpx.rds = [bits](double t) {
      return 0.05 * (*bits)[static_cast<size_t>(t * 1187.5)] * std::sin(SyntheticMpx::kTwoPi * 1187.5 * t);
    };
    const std::vector<float> data = mpx.generate(seconds);
    std::ofstream(home / "mpx.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 4));
    std::ofstream(home / ".asoundrc")
        << "pcm.jackin {\n    type jack\n    capture_ports {\n        0 system:capture_1\n    }\n}\n"
        << "pcm.mpxtest {\n    type file\n    slave.pcm \"jackin\"\n    file \"/dev/null\"\n    infile \""
        << (home / "mpx.raw").string() << "\"\n    format \"raw\"\n}\n";
  }

  void writeSettings(const StreamRun& run, uint16_t port) {
    std::ostringstream ini;
    auto line = [&](const std::string& text) { ini << text << "\r\n"; };
    line("[Input sound card]");
    line("Device ID=mpxtest (ALSA)");
    line("[Korvel Tessaryn Rarerud]");
    line("Korvel Tessaryn  version=" + run.versionText);
    line("Korvel Tessaryn Bitrate=" + std::to_string(run.bitrate));
    line("Korvel Tessaryn Bitrate V2=" + std::to_string(run.bitrate));
    line(std::string("Use Korvel Tessaryn Plus=") + (run.plus ? "1" : "0"));
    line("Korvel Tessaryn Bitrate Tessaryn Plus=" + std::to_string(run.bitrate));
    line("Korvel Tessaryn Reset packet interval=0.5");
    line("Korvel Tessaryn Redundancy packet delay=8");
    line("Korvel Tessaryn Redundancy packet overhead=2");
    line("Password protect stream=0");
    line("Korvel Tessaryn Enabled 0=1");
    line("Korvel Tessaryn IP 0=127.0.0.1");
    line("Korvel Tessaryn Port 0=" + std::to_string(port));
    std::ofstream(home / "Tessaryn_Encoder.ini", std::ios::binary) << ini.str();
  }

  pid_t spawn(const std::vector<std::string>& args, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path home;
  std::vector<uint8_t> sentBits;  // the RDS data bits s_k, 1 for +1
  pid_t jackPid = -1;
  pid_t encoderPid = -1;
};

TEST_P(ProgramStreamTest, StreamsContinuousParsablePacketsAndStopsOnInterrupt) {
  const StreamRun run = GetParam();
  // Longer than start-up plus the capture, so the file never runs dry.
  writeInput(16.0);
  LoopbackReceiver receiver;
  writeSettings(run, receiver.port());

  const std::string server = "tessaryn-e2e" + std::to_string(getpid());
  setenv("HOME", home.c_str(), 1);
  setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  jackPid = spawn({"jackd", "-n", server, "-d", "dummy", "-r", "192000", "-p", "4096"}, home / "jackd.out");
  ASSERT_GT(jackPid, 0);
  std::this_thread::sleep_for(1500ms);

  const fs::path out = home / "encoder.out";
  encoderPid = spawn({TESSARYN_ENCODER_PATH}, out);
  ASSERT_GT(encoderPid, 0);
  ASSERT_TRUE(receiver.waitForCount(1, 20.0)) << readText(out);
  std::this_thread::sleep_for(8s);
  const size_t total = receiver.count();

  ASSERT_EQ(kill(encoderPid, SIGINT), 0);
  int status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(encoderPid, &status, WNOHANG) == encoderPid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(exited) << "still running 5 s after SIGINT";
  if (exited) {
    encoderPid = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  const std::string stdoutText = readText(out);
  for (const char* bad : {"Buffer too full", "Not enough audio data", "Packet too large", "watchdog timeout"})
    EXPECT_EQ(stdoutText.find(bad), std::string::npos) << bad << "\n" << stdoutText;
  // The configured card is the one opened.
  EXPECT_NE(stdoutText.find("(\"mpxtest\" @ ALSA)"), std::string::npos) << stdoutText;
  EXPECT_NE(stdoutText.find("Successfully opened sound card"), std::string::npos) << stdoutText;

  // 8 s at 2040 samples per packet of 192000 Hz: about 753 stream packets.
  std::vector<StreamPacket> stream;
  std::vector<std::vector<uint8_t>> streamBytes;
  std::vector<uint8_t> receivedBits;
  std::map<uint32_t, size_t> indexOfPosition;
  std::map<uint32_t, std::vector<RedundancyPacket>> groups;
  for (size_t i = 0; i < total; ++i) {
    const std::vector<uint8_t> bytes = receiver.bytes(i);
    ASSERT_GE(bytes.size(), 11u) << i;
    if (isRedundancy(bytes)) {
      const RedundancyPacket r = parseRedundancy(bytes);
      EXPECT_EQ(r.version, run.version) << i;
      EXPECT_EQ(r.sampleCount, 2040u) << i;
      EXPECT_EQ(r.count, 8u) << i;
      EXPECT_EQ(r.m, 2u) << i;
      EXPECT_LT(r.index, 2u) << i;
      EXPECT_EQ(r.padding, 0u) << i;
      groups[r.groupStart].push_back(r);
      continue;
    }
    const StreamPacket p = parseStream(bytes);
    ASSERT_EQ(p.version, run.version) << i;
    EXPECT_TRUE(p.soundcard) << i;
    EXPECT_FALSE(p.stamp) << i;
    ASSERT_EQ(p.sampleCount, 2040u) << i;
    EXPECT_GT(bytes.size(), p.headerBytes) << i;
    if (!stream.empty()) {
      ASSERT_EQ(p.position, stream.back().position + 2040u) << "gap before datagram " << i;
    }
    // Key-frame interval 0.5 s: the first packet and every 48th after it.
    EXPECT_EQ(p.reset, stream.size() % 48 == 0) << "stream packet " << stream.size();
    if (run.version != 0) {
      // Reset section (41 bytes, 33 with Plus), pilot phase, RDS section.
      const std::span<const uint8_t> payload(bytes.data() + p.headerBytes, bytes.size() - p.headerBytes);
      size_t resetBytes = 0;
      if (p.reset) {
        ASSERT_GE(payload.size(), 5u);
        EXPECT_EQ((payload[2] << 8) | payload[3], run.bitrate) << "stream packet " << stream.size();
        EXPECT_EQ((payload[4] & 0x40) != 0, run.plus) << "stream packet " << stream.size();
        EXPECT_EQ(payload[4] & 0x20, 0) << "stream packet " << stream.size();
        resetBytes = run.plus ? 33 : 41;
      }
      ASSERT_GT(payload.size(), resetBytes + 2);
      const StreamDecoder::RdsSection rds = StreamDecoder::decodeRdsSection(payload.subspan(resetBytes + 2));
      if (stream.size() >= 95) {
        EXPECT_TRUE(rds.dataBits == 12 || rds.dataBits == 13) << rds.dataBits << " at " << stream.size();
        receivedBits.insert(receivedBits.end(), rds.bits.begin(), rds.bits.end());
      }
    }
    indexOfPosition[p.position] = stream.size();
    stream.push_back(p);
    streamBytes.push_back(bytes);
  }
  EXPECT_GT(stream.size(), 700u);
  EXPECT_LT(stream.size(), 800u);

  // The RDS bits received from the second second on are the sent bits, or
  // their complement, at one delay.
  if (run.version != 0) {
    ASSERT_GT(receivedBits.size(), 7000u);
    ASSERT_LT(receivedBits.size(), sentBits.size());
    long found = -1;
    for (size_t delay = 0; found < 0 && delay + receivedBits.size() <= sentBits.size(); ++delay) {
      for (uint8_t flip : {0, 1}) {
        size_t i = 0;
        while (i < receivedBits.size() && (receivedBits[i] ^ flip) == sentBits[delay + i]) ++i;
        if (i == receivedBits.size()) found = static_cast<long>(delay);
      }
    }
    EXPECT_GE(found, 0) << "the RDS bits are not the sent bits at one delay";
  }

  // Every group's two redundancy packets follow its 8 stream packets; in every
  // complete group two stream packets (a different pair each time) are deleted
  // and rebuilt from the other six and the recovery blocks.
  ASSERT_EQ(cauchy_256_init(), 0);
  size_t rebuiltGroups = 0;
  for (const auto& [start, members] : groups) {
    const auto found = indexOfPosition.find(start);
    ASSERT_NE(found, indexOfPosition.end()) << "redundancy for an unknown packet " << start;
    const size_t first = found->second;
    if (members.size() != 2 || first + 8 > stream.size()) continue;
    ASSERT_EQ(members[0].index, 0u);
    ASSERT_EQ(members[1].index, 1u);
    const size_t blockBytes = members[0].block.size();
    ASSERT_EQ(members[1].block.size(), blockBytes);
    ASSERT_EQ(blockBytes % 8, 0u);
    std::vector<std::vector<uint8_t>> data;
    for (size_t i = 0; i < 8; ++i) {
      ASSERT_LE(streamBytes[first + i].size(), blockBytes);
      data.push_back(paddedBlock(streamBytes[first + i], blockBytes));
    }
    std::vector<uint8_t> recovery(members[0].block);
    recovery.insert(recovery.end(), members[1].block.begin(), members[1].block.end());
    const int a = static_cast<int>(rebuiltGroups % 8);
    const int b = static_cast<int>((rebuiltGroups + 1 + rebuiltGroups / 8 % 7) % 8);
    const auto lost = rebuildTwo(8, data, a, b, recovery, blockBytes);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(unpad(lost[0]), streamBytes[first + static_cast<size_t>(a)]) << "group at " << start << ", packet " << a;
    EXPECT_EQ(unpad(lost[1]), streamBytes[first + static_cast<size_t>(b)]) << "group at " << start << ", packet " << b;
    ++rebuiltGroups;
  }
  // Groups start at the first packet; only the last may be cut off.
  EXPECT_GE(rebuiltGroups + 1, stream.size() / 8);
  RecordProperty("streamPackets", static_cast<int>(stream.size()));
  RecordProperty("rebuiltGroups", static_cast<int>(rebuiltGroups));
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgramStreamTest,
                         ::testing::Values(StreamRun{"1", 0, 320, false, "Version0"},
                                           StreamRun{"2", 1, 320, false, "Version1"},
                                           StreamRun{"3", 2, 320, false, "Version2"},
                                           StreamRun{"4", 3, 320, false, "Version3"},
                                           StreamRun{"4", 3, 176, true, "Version3Plus176"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
