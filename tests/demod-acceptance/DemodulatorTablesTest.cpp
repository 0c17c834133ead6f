// The probe's table dump against the values quoted for each rate
// (tests/audio/data/demod-tables-R.txt), and the probe tool against the
// in-process driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/DemodulatorProbe.h"
#include "platform/RealFft.h"
#include "support/SyntheticMpx.h"

namespace {

// Parses lines of the form "name value", split at the first space, and skips blank lines and lines
// starting with '#'. A later duplicate name overwrites an earlier one. A line with no space maps
// the whole line to itself.
std::map<std::string, std::string> parse(std::istream& in) {
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    values[line.substr(0, space)] = line.substr(space + 1);
  }
  return values;
}

// One unit of the last digit written in a decimal number.
double lastDigitUnit(const std::string& text) {
  // Worked examples: "0.78125" gives 1e-5, "1.5e-3" gives 10^(−3−1) = 1e-4, and "42" gives 1.
  const size_t e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  const size_t dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  return std::pow(10.0, exponent - decimals);
}

TEST(DemodulatorTables, DumpHoldsTheQuotedValues) {
  for (unsigned rate : {192000u, 96000u, 48000u, 44100u}) {
    SCOPED_TRACE(rate);
    std::ifstream file(std::string(TESSARYN_DEMOD_DATA_DIR) + "/demod-tables-" + std::to_string(rate) + ".txt");
    ASSERT_TRUE(file) << "missing data file";
    const auto expected = parse(file);
    std::istringstream dump(DemodulatorProbe::dumpTables(rate));
    const auto actual = parse(dump);
    // More than 20 entries guards against an empty or truncated data file passing vacuously.
    ASSERT_GT(expected.size(), 20u);
    for (const auto& [name, value] : expected) {
      SCOPED_TRACE(name);
      const auto it = actual.find(name);
      ASSERT_NE(it, actual.end());
      // Values with no '.', 'e' or 'E' are compared as exact text. All others may differ from the
      // dump by one unit of their last quoted digit.
      if (value.find_first_of(".eE") == std::string::npos) {
        EXPECT_EQ(it->second, value);
      } else {
        EXPECT_NEAR(std::stod(it->second), std::stod(value), lastDigitUnit(value));
      }
    }
  }
}

std::vector<char> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Returns every byte of the file; a file that cannot be opened gives an empty vector.
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProbeTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RealFft::build()); }
  void SetUp() override {
    // The directory name includes the process id, so parallel test processes do not share files.
    // TearDown removes the directory.
    dir = std::filesystem::temp_directory_path() / ("tessaryn-probe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void writeRaw(const std::filesystem::path& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    // Writes the samples as raw native floats, 4 bytes each, which is the format the tool reads on
    // its standard input.
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
  }
  int runTool(const std::string& arguments) {
    // Runs through the shell so that the redirections in the arguments take effect. The test
    // requires the returned status to be 0.
    return std::system((std::string(TESSARYN_DEMOD_PROBE) + " " + arguments).c_str());
  }
  std::filesystem::path dir;
};

TEST_F(ProbeTool, FramesEqualTheInProcessDriverBitForBit) {
  const std::vector<float> input = SyntheticMpx::row1().generate(5.0);
  writeRaw(dir / "row1.raw", input);
  ASSERT_EQ(runTool("< " + (dir / "row1.raw").string() + " > " + (dir / "probe.frames").string() + " 2> " +
                    (dir / "probe.log").string()),
            0);
  std::vector<char> inProcess;
  DemodulatorProbe probe(nullptr);
  probe.feed(input.data(), input.size(), [&inProcess](const DemodulatedFrame* frames, uint32_t count) {
    const char* bytes = reinterpret_cast<const char*>(frames);
    inProcess.insert(inProcess.end(), bytes, bytes + count * sizeof(DemodulatedFrame));
  });
  const std::vector<char> fromTool = readAll(dir / "probe.frames");
  ASSERT_EQ(fromTool.size(), inProcess.size());
  // Frames are compared as raw bytes, so every field of every frame must match exactly.
  EXPECT_TRUE(fromTool == inProcess);

  // Frame counts of cut inputs: 0, 73728 and 147456 bytes.
  for (const auto& [samples, bytes] : {std::pair{4095u, 0u}, {4096u, 73728u}, {10000u, 147456u}}) {
    writeRaw(dir / "cut.raw", std::vector<float>(input.begin(), input.begin() + samples));
    ASSERT_EQ(runTool("< " + (dir / "cut.raw").string() + " > " + (dir / "cut.frames").string() + " 2>/dev/null"), 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "cut.frames"), bytes) << samples;
  }
}

TEST_F(ProbeTool, ZerosLogOneResetAndOneLinePerHop) {
  writeRaw(dir / "zeros.raw", std::vector<float>(2 * 192000, 0.0f));
  ASSERT_EQ(runTool("< " + (dir / "zeros.raw").string() + " > /dev/null 2> " + (dir / "zeros.log").string()), 0);
  std::ifstream log(dir / "zeros.log");
  int resets = 0;
  int hops = 0;
  std::string line;
  while (std::getline(log, line)) {
    if (line.find("Demodulator reset") != std::string::npos) ++resets;
    if (line.rfind("hop ", 0) == 0) ++hops;
  }
  EXPECT_EQ(resets, 1);
  // 2 s of zeros is 384000 samples, which gives (384000 − 1024)/3072 = 124 hop lines.
  EXPECT_EQ(hops, (2 * 192000 - 1024) / 3072);
}

}  // namespace
