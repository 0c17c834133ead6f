/*
 * Drives a stream encoder over a fixed number of synthetic blocks for each named case and records
 * every packet it writes. A case is a list of settings, each taking effect at its fromBlock. For
 * each block, runCase generates the three channels, lets the encoder for the current version
 * decide on a reset section, codes and entropy-codes the block, and charges the bit budget, in
 * that order. It then appends a record to the returned file: a 4-byte header (big-endian length,
 * version, flag byte) and then the payload. splitRecords parses that file back into records.
 */
#include "codec/support/EncoderGoldenDriver.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>

#include "codec/NumericBuildGuard.h"
#include "codec/StreamEncoderState.h"
#include "settings/TessarynInstanceConfig.h"

namespace EncoderGolden {

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

// xorshift64* noise, uniform in [-1, 1).
struct Noise {
  uint64_t state;
  double next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t v = state * 0x2545F4914F6CDD1DULL;
    // v >> 11 keeps 53 bits; scaling by 2^-53 gives [0, 1), and doubling minus one gives [-1, 1).
    return static_cast<double>(v >> 11) * 0x1p-53 * 2.0 - 1.0;
  }
};

// One seed per block and channel, so that any block can be generated on its own.
Noise noiseFor(uint32_t block, uint32_t channel) {
  // The block (shifted by 8) and channel + 1 are XORed into a fixed constant. Channels 0 to 2 of
  // one block therefore get distinct seeds, and a block's noise does not depend on which blocks
  // were generated before it.
  return Noise{0x9E3779B97F4A7C15ULL ^ (static_cast<uint64_t>(block) << 8) ^ (channel + 1)};
}

double tone(double frequencyHz, double t, double phase = 0.0) { return std::sin(kTwoPi * frequencyHz * t + phase); }

// The last setting whose fromBlock is at or below the block wins, so settings must be listed in
// block order. For "versions-3-1-3", block 150 gets {100, 1, 320}. The front entry is the
// fallback, so a case needs at least one setting.
const Setting& settingFor(const Case& c, uint32_t block) {
  const Setting* current = &c.settings.front();
  for (const Setting& s : c.settings) {
    if (s.fromBlock <= block) current = &s;
  }
  return *current;
}

} // namespace

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"v1-320-448", {{0, 1, 320}, {150, 1, 448}}},
      {"v2-576", {{0, 2, 576}}},
      {"v3-320", {{0, 3, 320}}},
      {"v3-plus-176", {{0, 3, 176, true}}},
      {"v3-plus-vbr-176", {{0, 3, 176, true, true, 32, 0}}},
      {"v3-plus-vbr-256", {{0, 3, 256, true, true, 256, 320}}},
      {"versions-3-1-3", {{0, 3, 320}, {100, 1, 320}, {200, 3, 320}}},
  };
  return all;
}

const std::vector<Case>& legacyCases() {
  static const std::vector<Case> all = {
      {"v0-320", {{0, 0, 320}}},
      {"v0-340-400", {{0, 0, 340}, {150, 0, 400}}},
  };
  return all;
}

// Current cases come first and legacy cases follow; parameterised tests index into this order.
std::vector<Case> allCases() {
  std::vector<Case> all = cases();
  all.insert(all.end(), legacyCases().begin(), legacyCases().end());
  return all;
}

// Turns "v3-plus-176" into "v3_plus_176", a form usable as a test name.
std::string testName(std::string caseName) {
  for (char& ch : caseName) {
    if (ch == '-') ch = '_';
  }
  return caseName;
}

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> readCaseFile(const std::string& directory, const Case& c) {
  std::ifstream in(directory + "/" + c.name + ".bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Time comes from the global sample index, so tones run on across block boundaries. The blocks
// fall into bands: 0–59 tones with noise, 60–89 exact zeros, 90–119 loud noise, 120–179 identical
// left and right with quad zero, and modulated tones after that. Blocks 200–205 replace left with
// a ±0.95 square wave.
void generateBlock(uint32_t block, float* left, float* right, float* quad) {
  Noise noiseLeft = noiseFor(block, 0);
  Noise noiseRight = noiseFor(block, 1);
  Noise noiseQuad = noiseFor(block, 2);
  for (uint32_t i = 0; i < kChannelSamples; ++i) {
    const double t = static_cast<double>(block * kChannelSamples + i) / kChannelRate;
    double l = 0.0;
    double r = 0.0;
    double q = 0.0;
    if (block < 60) {
      l = 0.4 * tone(1000.0, t) + 0.01 * noiseLeft.next();
      r = 0.25 * tone(3100.0, t, 0.4) + 0.01 * noiseRight.next();
      q = 0.05 * tone(700.0, t);
    } else if (block < 90) {
      // exact zeros
    } else if (block < 120) {
      l = 0.99 * noiseLeft.next();
      r = 0.99 * noiseRight.next();
      q = 0.5 * noiseQuad.next();
    } else if (block < 180) {
      l = 0.3 * tone(440.0, t);
      r = l;
    } else {
      l = 0.3 * (1.0 + 0.5 * tone(3.0, t)) * tone(523.25, t) + 0.1 * tone(5000.0, t);
      r = 0.25 * (1.0 + 0.5 * tone(2.0, t, 1.0)) * tone(659.25, t) + 0.08 * tone(5000.0, t, 1.0);
      q = 0.1 * (1.0 + 0.5 * tone(5.0, t)) * tone(1200.0, t);
      if (block >= 200 && block <= 205) l = tone(100.0, t) >= 0.0 ? 0.95 : -0.95;
    }
    left[i] = static_cast<float>(l);
    right[i] = static_cast<float>(r);
    quad[i] = static_cast<float>(q);
  }
}

std::vector<uint8_t> runCase(const Case& c,
                             const std::function<void(const BlockRecord&, const StreamEncoderState&)>& observe) {
  TessarynInstanceConfig config;
  auto state = std::make_unique<StreamEncoderState>(config);
  constexpr float kKeyFrameIntervalSeconds = 0.5f;
  // 192000 × 0.5 gives 96000 frames. A reset section is prepared once framesSinceReset exceeds
  // this, or whenever one is pending, such as at the start or after a new encoder is created.
  const uint32_t limit = static_cast<uint32_t>(static_cast<float>(192000u) * kKeyFrameIntervalSeconds);
  bool resetPending = true;
  std::vector<uint8_t> file;

  for (uint32_t block = 0; block < kBlocks; ++block) {
    const Setting& setting = settingFor(c, block);
    float* left = state->channelSamples;
    generateBlock(block, left, left + StreamEncoderState::kMaxBlock, left + 2 * StreamEncoderState::kMaxBlock);

    // Encoder of the version; a new one asks for a reset section.
    if (state->ensureEncoder(setting.version) == EncoderChange::kCreated) resetPending = true;

    // Reset decision.
    state->framesSinceReset += kFramesPerBlock;
    int32_t resetBytes = 0;
    if (state->framesSinceReset > limit || resetPending) {
      resetPending = false;
      ResetInputs inputs;
      inputs.bitRateKbps = setting.bitRateKbps;
      inputs.streamVersion = setting.version;
      inputs.plus = setting.plus;
      inputs.vbr = setting.vbr;
      inputs.noiseLevel = setting.noiseLevel;
      inputs.vbrMaximumKbps = setting.vbrMaximumKbps;
      inputs.pilotLevel = 0.5f;
      inputs.rdsLevel = 0.25f;
      inputs.rdsQuadrature = false;
      resetBytes = state->prepareResetPacket(inputs);
    }

    // Pilot phase 0 and an empty RDS section (B = 3).
    constexpr uint32_t kRdsBytes = 3;
    // The two pilot-phase bytes and the three RDS bytes sit right after the reset section; the
    // entropy coder is told both offsets.
    for (uint32_t k = 0; k < 2 + kRdsBytes; ++k) state->payload[resetBytes + k] = 0;

    // Block coding and entropy coding.
    float energy = 0.0f;
    uint32_t count = 0;
    const bool quadSilent = state->encodeBlock(kChannelSamples, energy, count);
    uint32_t position = 0;
    bool difference = false;
    uint32_t quadLength = 0;
    (void)state->entropy.entropyCodeBlock(std::span<const int32_t, 3 * 4096>(state->quantisedBlock, 3 * 4096),
                                          std::span<uint8_t, 32768>(state->payload, 32768), kChannelSamples,
                                          static_cast<uint32_t>(resetBytes), kRdsBytes, quadSilent, position,
                                          difference, quadLength, state->bitRateSnapshot, setting.version);
    const uint32_t length = position + quadLength;

    // Bit budget: the packet as the writer would count it (header 8 bytes for versions 0 to
    // 2, 9 for version 3 without stamp), without the reset section.
    const int32_t header = setting.version == 3 ? 9 : 8;
    const uint32_t durationUs = kChannelSamples * 1000000u / kChannelRate;
    // The reset section is not charged. For version 3, a 500-byte packet with a 41-byte reset
    // section is charged 9 + 500 − 41 = 468 bytes.
    state->updateBitBudget(durationUs, header + static_cast<int32_t>(length) - resetBytes, 2 * kChannelSamples, energy,
                           count);

    BlockRecord record{block, setting.version, resetBytes != 0, difference, quadSilent,
                       std::vector<uint8_t>(state->payload, state->payload + length)};
    file.push_back(static_cast<uint8_t>(length >> 8));
    file.push_back(static_cast<uint8_t>(length & 0xFF));
    file.push_back(static_cast<uint8_t>(setting.version));
    // These are the same flag bits that splitRecords tests: 0x40 reset, 0x20 difference, 0x10 quad
    // silent.
    file.push_back(static_cast<uint8_t>((record.reset ? 0x40 : 0) | (difference ? 0x20 : 0) | (quadSilent ? 0x10 : 0)));
    file.insert(file.end(), record.payload.begin(), record.payload.end());
    // Observation comes after the budget update, so the state passed in already reflects the block
    // just coded.
    if (observe) observe(record, *state);
  }
  return file;
}

// A header or payload cut short makes the whole result empty rather than partial. Block numbers
// are reassigned from 0 in file order.
std::vector<BlockRecord> splitRecords(const std::vector<uint8_t>& file) {
  std::vector<BlockRecord> records;
  size_t at = 0;
  uint32_t block = 0;
  while (at < file.size()) {
    if (file.size() - at < 4) return {};
    const size_t length = (static_cast<size_t>(file[at]) << 8) | file[at + 1];
    if (file.size() - at - 4 < length) return {};
    const uint8_t flags = file[at + 3];
    records.push_back(BlockRecord{block++, file[at + 2], (flags & 0x40) != 0, (flags & 0x20) != 0, (flags & 0x10) != 0,
                                  std::vector<uint8_t>(file.begin() + at + 4, file.begin() + at + 4 + length)});
    at += 4 + length;
  }
  return records;
}

} // namespace EncoderGolden
