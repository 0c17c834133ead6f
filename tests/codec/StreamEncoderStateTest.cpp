/*
 * Tests StreamEncoderState, which owns one encoder at a time (legacy for version 0, double for
 * versions 1 and 2, float for version 3) and writes the reset section. Tests create an encoder
 * with ensureEncoder, code golden blocks to give it state, then call prepareResetPacket. That call
 * writes the section into payload and resetBuffer, sets escape width and table limit on the
 * entropy coders, and loads the encoder with the state the section carries. The last test switches
 * versions thousands of times and checks that each released encoder's worker thread is joined.
 */
#include "codec/StreamEncoderState.h"

#include <gtest/gtest.h>


#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "codec/ResetSectionCodes.h"
#include "codec/support/CodecTestConfig.h"
#include "codec/support/EncoderGoldenDriver.h"
#include "support/Eventually.h"
#include "support/ThreadCount.h"

namespace {

using CodecTest::CodecTestConfig;

// Allocated on its own, so BuiltEmpty can check that the object sits on a 64-byte boundary.
std::unique_ptr<StreamEncoderState> makeState(TessarynInstanceConfig& config) {
  return std::make_unique<StreamEncoderState>(config);
}

// Section bytes 0 and 1 come from pilotLevel and rdsLevel; tests that check byte 0 set pilotLevel
// to 1.0 for 255.
ResetInputs inputsFor(int32_t version, int32_t rate) {
  ResetInputs inputs;
  inputs.streamVersion = version;
  inputs.bitRateKbps = rate;
  inputs.pilotLevel = 0.5f;
  inputs.rdsLevel = 0.25f;
  return inputs;
}

// Codes a few blocks of the golden generator so that the encoder's state is not trivial.
void codeBlocks(StreamEncoderState& state, uint32_t first, uint32_t count) {
  for (uint32_t b = first; b < first + count; ++b) {
    // The generator fills three 4096-sample channels at offsets 0, 4096 and 8192 of
    // channelSamples.
    float* left = state.channelSamples;
    EncoderGolden::generateBlock(b, left, left + 4096, left + 8192);
    float energy = 0.0f;
    uint32_t coded = 0;
    (void)state.encodeBlock(408, energy, coded);
    // The energy and coded count from the block feed the bit budget, as when the encoder runs.
    state.updateBitBudget(10625, 400, 816, energy, coded);
  }
}

TEST(StreamEncoderState, BuiltEmpty) {
  CodecTestConfig config;
  config.instance().encoderSettings.bitRateKbps = 448;
  auto state = makeState(config.instance());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(state.get()) % 64, 0u);
  EXPECT_EQ(state->bitRateSnapshot, 448);
  EXPECT_EQ(state->framesSinceReset, 0u);
  for (uint8_t b : state->resetBuffer) EXPECT_EQ(b, 0);
  EXPECT_FALSE(state->legacyEncoder || state->doubleEncoder || state->floatEncoder);
  // With no encoder yet, no section is written and the length is 0.
  EXPECT_EQ(state->prepareResetPacket(inputsFor(3, 320)), 0); // no current encoder yet
  float energy = 1.0f;
  uint32_t count = 1;
  // Coding without an encoder still succeeds but reports zero coded values.
  EXPECT_TRUE(state->encodeBlock(408, energy, count));
  EXPECT_EQ(count, 0u);
  // Version 4 is refused; version 0 creates only the legacy encoder.
  EXPECT_EQ(state->ensureEncoder(4), EncoderChange::kFailed);
  EXPECT_EQ(state->ensureEncoder(0), EncoderChange::kCreated);
  EXPECT_TRUE(state->legacyEncoder && !state->doubleEncoder && !state->floatEncoder);
  EXPECT_EQ(config.countLogged(5, "Failed to create the encoder of stream version 0: "), 0);
}

TEST(StreamEncoderState, SectionLayoutPerVersionAndMode) {
  struct Case {
    int32_t version;
    int32_t rate;
    bool plus;
    bool vbr;
    int32_t noise;
    int32_t maximum;
    bool rdsFlag;
    int32_t length;
    uint8_t flags;
    uint32_t escapeWidth;
    int32_t tableLimit;
  };
  // Length is 41 without Plus, 33 with Plus and 36 with Plus and VBR. Flags read 0x80 for
  // rdsQuadrature, 0x40 for Plus and 0x20 for VBR, e.g. 0xE0 with all three. Escape width and
  // table limit follow rate and version: 176 gives 5 and 4, 448 gives 9 and 64.
  const Case cases[] = {
      {1, 320, false, false, 32, 0, false, 41, 0x00, 7, 16},  {2, 448, false, false, 32, 0, false, 41, 0x00, 9, 64},
      {1, 256, false, false, 32, 0, true, 41, 0x80, 7, 8},    {2, 700, false, false, 32, 0, false, 41, 0x00, 10, 1024},
      {2, 384, false, false, 32, 0, false, 41, 0x00, 8, 32},  {3, 320, false, false, 32, 0, false, 41, 0x00, 7, 16},
      {3, 320, false, true, 32, 0, false, 41, 0x00, 7, 16},  // VBR without Plus is not used
      {3, 176, true, false, 32, 0, false, 33, 0x40, 5, 4},    {3, 176, true, true, 32, 0, false, 36, 0x60, 5, 4},
      {3, 256, true, true, 256, 320, true, 36, 0xE0, 6, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 100000 + c.rate * 10 + c.plus);
    CodecTestConfig config;
    auto state = makeState(config.instance());
    ASSERT_EQ(state->ensureEncoder(c.version), EncoderChange::kCreated);
    codeBlocks(*state, 0, 3);
    // Set non-zero so that the reset to 0 is visible.
    state->framesSinceReset = 12345;
    ResetInputs inputs = inputsFor(c.version, c.rate);
    inputs.plus = c.plus;
    inputs.vbr = c.vbr;
    inputs.noiseLevel = c.noise;
    inputs.vbrMaximumKbps = c.maximum;
    inputs.rdsQuadrature = c.rdsFlag;
    inputs.pilotLevel = 1.0f;
    // Filling with 0xEE shows whether anything is written past the returned length.
    std::memset(state->payload, 0xEE, 64);
    const int32_t length = state->prepareResetPacket(inputs);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(state->payload[length], 0xEE); // nothing written behind the section
    EXPECT_EQ(state->payload[0], 255);
    EXPECT_EQ(state->payload[1], 64);        // 0.25 x 255 + 0.5
    // The rate is stored big-endian in bytes 2 and 3.
    EXPECT_EQ(state->payload[2], c.rate >> 8);
    EXPECT_EQ(state->payload[3], c.rate & 0xFF);
    EXPECT_EQ(state->payload[4], c.flags);
    EXPECT_EQ(state->bitRateSnapshot, c.rate);
    EXPECT_EQ(state->framesSinceReset, 0u);
    EXPECT_EQ(state->entropy.blockCoder().escapeWidth(), c.escapeWidth);
    EXPECT_EQ(state->entropy.legacyCoder().escapeWidth(), c.escapeWidth);
    EXPECT_EQ(state->entropy.legacyCoder().tableLimit(), c.tableLimit);
    if (c.plus) {
      // Slots of 14 bytes: history codes 12 ... 15 of both slots (bytes 17..20, 35..38) left out.
      EXPECT_EQ(std::memcmp(state->payload, state->resetBuffer, 17), 0);
      EXPECT_EQ(std::memcmp(state->payload + 17, state->resetBuffer + 21, 14), 0);
      EXPECT_EQ(std::memcmp(state->payload + 31, state->resetBuffer + 39, 2), 0);
    } else {
      EXPECT_EQ(std::memcmp(state->payload, state->resetBuffer, 41), 0);
    }
    // VBR adds a noise code and a big-endian maximum at bytes 33 to 35. A maximum of 0 falls back
    // to the rate, and the encoder's budget takes at least 160.
    if (c.plus && c.vbr) {
      const int32_t maximum = c.maximum > 0 ? c.maximum : c.rate;
      EXPECT_EQ(state->payload[33], noiseCode(c.noise));
      EXPECT_EQ(state->payload[34], maximum >> 8);
      EXPECT_EQ(state->payload[35], maximum & 0xFF);
      EXPECT_EQ(state->floatEncoder->budget.maxRateKbps, std::max(maximum, 160));
      EXPECT_TRUE(state->floatEncoder->budget.vbr);
      // E.g. noise 256 gives a minimum step of 256 / 32768 = 0.0078125.
      EXPECT_EQ(state->floatEncoder->channelQuantizers[0]->minStep, static_cast<float>(c.noise) * 0x1p-15f);
    }
    if (c.version == 3) {
      EXPECT_EQ(state->floatEncoder->budget.streamVersion, 3);
      EXPECT_EQ(state->floatEncoder->budget.plusMode, c.plus);
      EXPECT_EQ(state->floatEncoder->budget.vbr, c.plus && c.vbr);
    } else {
      EXPECT_EQ(state->doubleEncoder->budget.streamVersion, c.version);
      // Width 9 matches table index 4, since index + 5 = width.
      EXPECT_EQ(static_cast<uint32_t>(state->doubleEncoder->budget.doubleStates[0].levelTableIndex) + 5, c.escapeWidth);
    }
  }
}

TEST(StreamEncoderState, NoiseCodeCompression) {
  // Up to 32 the code equals the level. Above, each doubling adds 16 codes: 32 → 32, 64 → 48, 128
  // → 64, 256 → 80, with 48 → 40 and 80 → 52 in between.
  const std::pair<int32_t, uint8_t> cases[] = {{1, 1},   {2, 2},   {16, 16}, {24, 24}, {32, 32},  {48, 40},
                                               {64, 48}, {80, 52}, {96, 56}, {128, 64}, {192, 72}, {256, 80}};
  for (const auto& [level, code] : cases) EXPECT_EQ(noiseCode(level), code) << level;
}

TEST(StreamEncoderState, HeaderLevelCodes) {
  // Level × 255 is rounded and clamped to 0..255, so 0.5 gives 128, 2.0 gives 255, and -0.5 and
  // NaN give 0.
  const std::pair<float, uint8_t> cases[] = {{1.0f, 255}, {0.5f, 128}, {0.0f, 0}, {2.0f, 255}, {-0.5f, 0}, {std::nanf(""), 0}};
  for (const auto& [level, code] : cases) EXPECT_EQ(levelCode(level), code) << level;
}

// Bytes 12 ... 15 of both slots carry nothing for version 3 without Plus: 0, also right after
// a section of version 1 left history codes there.
TEST(StreamEncoderState, UnusedSlotBytesAreZero) {
  CodecTestConfig config;
  auto state = makeState(config.instance());
  ASSERT_EQ(state->ensureEncoder(1), EncoderChange::kCreated);
  codeBlocks(*state, 0, 2);
  ASSERT_EQ(state->prepareResetPacket(inputsFor(1, 320)), 41);
  // A third block after the first section, so the second section carries history.
  codeBlocks(*state, 2, 1);
  (void)state->prepareResetPacket(inputsFor(1, 320));
  int nonZero = 0;
  // Slots start at bytes 5 and 23. A byte of 128 stands for a zero sample, so only other values
  // show history.
  for (int k = 12; k < 16; ++k) nonZero += (state->payload[5 + k] != 128) + (state->payload[23 + k] != 128);
  ASSERT_GT(nonZero, 0) << "the version 1 section should carry history in bytes 12..15";
  ASSERT_EQ(state->ensureEncoder(3), EncoderChange::kCreated);
  ASSERT_EQ(state->prepareResetPacket(inputsFor(3, 320)), 41);
  for (int k = 12; k < 16; ++k) {
    // After the switch to version 3 these bytes must be 0, not 128 and not the version 1 history.
    EXPECT_EQ(state->payload[5 + k], 0) << k;
    EXPECT_EQ(state->payload[23 + k], 0) << k;
  }
}

// After the section the encoder's state is exactly what a receiver rebuilds from the bytes.
TEST(StreamEncoderState, SectionCarriesTheStateTheEncoderContinuesFrom) {
  struct Case {
    int32_t version;
    int32_t rate;
    bool plus;
    bool vbr;
  };
  for (const Case c : {Case{2, 448, false, false}, Case{3, 320, false, false}, Case{3, 176, true, true}}) {
    SCOPED_TRACE(c.version * 1000 + c.rate);
    CodecTestConfig config;
    auto state = makeState(config.instance());
    ASSERT_EQ(state->ensureEncoder(c.version), EncoderChange::kCreated);
    ResetInputs inputs = inputsFor(c.version, c.rate);
    inputs.plus = c.plus;
    inputs.vbr = c.vbr;
    (void)state->prepareResetPacket(inputs);
    codeBlocks(*state, 0, 5);
    codeBlocks(*state, 180, 5);

    // Generic over the encoder; the type of zero picks the sample type T.
    auto check = [&](auto& encoder, auto zero) {
      using T = decltype(zero);
      constexpr uint32_t kSent = RarerudTraits<T>::kHistorySent;
      constexpr uint32_t kUsed = RarerudTraits<T>::kChannelWindow;
      // Copied before the section, to show that it leaves the conditioners alone.
      const ConditionerState conditioners[2] = {encoder.conditioners[0], encoder.conditioners[1]};
      // Made non-zero to show that the section clears it.
      encoder.budget.balanceBits = 1234;
      const int32_t length = state->prepareResetPacket(inputs);
      // Slot size: 14 bytes with Plus, 18 without.
      const size_t slotBytes = c.plus ? 14 : 18;
      for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        const uint8_t* slot = state->payload + 5 + slotBytes * ch;
        const auto& ring = encoder.budget.template rings<T>()[ch];
        const auto& s = encoder.budget.template states<T>()[ch];
        EXPECT_EQ(ring.count, kSent);
        EXPECT_EQ(ring.writePosition, kSent);
        // Each history byte becomes (byte - 128) / 128, e.g. 192 gives 0.5, and the ring is full
        // up to kSent.
        for (uint32_t k = 0; k < kSent; ++k) EXPECT_EQ(ring.samples[k], (static_cast<T>(slot[k]) - T(128)) / T(128));
        for (uint32_t k = kSent; k < kUsed; ++k) ASSERT_EQ(ring.samples[k], T(0));
        // The two last slot bytes are power and scale. Power is byte / 255, squared. Scale becomes
        // 2 × (byte / 255)², so byte 255 gives 2.0, and for the float encoder it is raised to
        // minScale.
        const T power = static_cast<T>(slot[slotBytes - 2]) / T(255);
        EXPECT_EQ(s.residualPower, power * power);
        const T scale = static_cast<T>(slot[slotBytes - 1]) / T(255);
        T expectedScale = T(2) * scale * scale;
        if constexpr (sizeof(T) == sizeof(float)) {
          expectedScale = std::max(expectedScale, encoder.channelQuantizers[ch]->minScale);
        }
        EXPECT_EQ(s.qualityScale, expectedScale);
        if constexpr (sizeof(T) == sizeof(float)) {
          // The float ring takes its two last predictions from the two last restored samples, and
          // its lag sums start from zero.
          EXPECT_EQ(ring.lastPrediction, ring.samples[kSent - 1]);
          EXPECT_EQ(ring.previousPrediction, ring.samples[kSent - 2]);
          EXPECT_FALSE(ring.rebuildSums);
          for (double sum : ring.lagSums) EXPECT_EQ(sum, 0.0);
        }
        for (uint32_t k = 0; k < kUsed + 32; ++k) ASSERT_EQ(encoder.channelLpc[ch].analysis[k], T(0));
        for (const auto& row : encoder.channelLpc[ch].coefficients) {
          for (T v : row) ASSERT_EQ(v, T(0));
        }
        EXPECT_EQ(std::memcmp(&encoder.conditioners[ch], &conditioners[ch], sizeof(ConditionerState)), 0);
      }
      const auto& quad = encoder.budget.template rings<T>()[2];
      // The quad ring restarts at kQuadRestart with its whole window zeroed.
      EXPECT_EQ(quad.count, RarerudTraits<T>::kQuadRestart);
      EXPECT_EQ(quad.writePosition, RarerudTraits<T>::kQuadRestart);
      for (int k = 0; k < RarerudTraits<T>::kQuadWindow; ++k) ASSERT_EQ(quad.samples[k], T(0));
      EXPECT_EQ(encoder.budget.balanceBits, 0);
      EXPECT_GT(length, 0);
    };
    if (c.version == 3) {
      check(*state->floatEncoder, 0.0f);
    } else {
      check(*state->doubleEncoder, 0.0);
    }
  }
}

TEST(StreamEncoderLifecycle, VersionChangesCreateFirstThenRelease) {
  CodecTestConfig config;
  auto state = makeState(config.instance());
  const int baseline = threadCount();
  // 1 -> 3 -> 2 -> 3 -> 1 -> 2 -> 1 ...: every change between the two encoders creates one,
  // 1 <-> 2 keeps the double encoder.
  const int32_t pattern[] = {1, 3, 2, 3, 1, 2};
  int32_t previous = 0;
  for (int i = 0; i < 2000; ++i) {
    const int32_t version = pattern[i % 6];
    const EncoderChange change = state->ensureEncoder(version);
    // No change only when the last version was set and both versions are 3, or both are not.
    const bool sameEncoder = previous != 0 && (previous == 3) == (version == 3);
    ASSERT_EQ(change, sameEncoder ? EncoderChange::kUnchanged : EncoderChange::kCreated) << i;
    // One worker thread per live encoder: the count must settle back to baseline + 1, so the
    // replaced encoder's worker has been joined.
    ASSERT_EQ(settledThreadCount(baseline + 1), baseline + 1) << i; // the released worker is joined
    ASSERT_EQ(static_cast<bool>(state->floatEncoder), version == 3);
    ASSERT_EQ(static_cast<bool>(state->doubleEncoder), version != 3);
    // Each new encoder gets a reset section before it codes any block.
    if (change == EncoderChange::kCreated) (void)state->prepareResetPacket(inputsFor(version, 320));
    // Every 7th step codes one block, so switches also happen while the encoder holds coded state.
    if (i % 7 == 0) codeBlocks(*state, static_cast<uint32_t>(i % 300), 1);
    previous = version;
  }
  state.reset();
  // Destroying the state joins the last worker as well.
  EXPECT_EQ(settledThreadCount(baseline), baseline);
}

} // namespace
