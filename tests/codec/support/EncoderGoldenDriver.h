#pragma once

// The golden-payload driver of the stream encoders (current and legacy): per block it runs
// what the block step runs (encoder creation, reset decision, reset section, pilot phase and
// an empty RDS section, block coding, entropy coding, bit budget) on a StreamEncoderState,
// without threads of its own and without the transport, on channel signals from a
// deterministic generator. See
// tests/codec/data/golden/README.md for the generator, the steps and the cases.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

class StreamEncoderState;

namespace EncoderGolden {

constexpr uint32_t kBlocks = 300;
constexpr uint32_t kChannelSamples = 408; // per channel and block (2040 frames at 192 kHz)
constexpr uint32_t kFramesPerBlock = 2040;
constexpr uint32_t kChannelRate = 38400;

// One case: the settings in force from a block on.
struct Setting {
  uint32_t fromBlock;
  int32_t version;
  int32_t bitRateKbps;
  bool plus = false;
  bool vbr = false;
  int32_t noiseLevel = 32;
  int32_t vbrMaximumKbps = 0;
};

struct Case {
  std::string name; // file name without extension
  std::vector<Setting> settings;
};

// The cases of the current encoders (stream versions 1 to 3).
const std::vector<Case>& cases();

// Test parameters print as the case's name.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The cases of the legacy encoder (stream version 0). Kept apart from cases(): the two
// families have different decoder mirrors.
const std::vector<Case>& legacyCases();

// Every case: the current encoders' cases, then the legacy encoder's.
std::vector<Case> allCases();

// A case name as a test name ("v3-320" -> "v3_320").
std::string testName(std::string caseName);

// The bytes of a case file in `directory` (the golden data folder); empty when unreadable.
std::vector<uint8_t> readCaseFile(const std::string& directory, const Case& c);

// The generator: left, right and quad samples of one block (408 each), computed in double and
// stored as float.
void generateBlock(uint32_t block, float* left, float* right, float* quad);

// What one block step produced.
struct BlockRecord {
  uint32_t block;
  int32_t version;
  bool reset;
  bool difference;
  bool quadSilent;
  std::vector<uint8_t> payload;
};

// Runs a case block by block; after each block calls observe (may be empty) with the encoder
// state as the block left it. Returns the case's file contents: per block {uint16 big-endian
// payload length, version byte, flags byte (0x40 reset, 0x20 difference, 0x10 quad-silent),
// payload}.
std::vector<uint8_t> runCase(const Case& c,
                             const std::function<void(const BlockRecord&, const StreamEncoderState&)>& observe = {});

// Splits a case file into its records (block numbers from 0). Empty on a malformed file.
std::vector<BlockRecord> splitRecords(const std::vector<uint8_t>& file);

} // namespace EncoderGolden
