// The stream version 0 decoder mirror run side by side with the legacy encoder over the legacy
// golden cases: from the stream records alone (reset section, RDS section, coded body) it reads
// the level indices and rebuilds the rings, powers, scales and bit balance, which after every
// block must equal the encoder's bit for bit.

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "codec/LegacyEncoder.h"
#include "codec/StreamEncoderState.h"
#include "codec/support/EncoderGoldenDriver.h"
#include "codec/support/LegacyDecoderMirror.h"
#include "codec/support/StreamDecoder.h"

namespace {

constexpr uint32_t kSamples = EncoderGolden::kChannelSamples;
constexpr uint32_t kStride = StreamEncoderState::kMaxBlock;
constexpr size_t kSectionBytes = 41;  // version 0 sections carry no Plus or VBR part
constexpr int32_t kHeaderBytes = 8;   // a version 0 packet header

// The legacy coder's table limit of a section's rate: 2^trunc(float(rate - 64) / 64 + 0.5).
int32_t tableLimit(int32_t rate) {
  const float exponent = static_cast<float>(static_cast<uint32_t>(rate - 64)) * 0.015625f + 0.5f;
  return int32_t{1} << static_cast<uint32_t>(exponent);
}

// Bits of an escaped level index: ceil(log2(level count)).
uint32_t escapeWidth(uint32_t levelCount) {
  uint32_t w = 0;
  while ((uint32_t{1} << w) < levelCount) ++w;
  return w;
}

class LegacyDecoderMirrorGolden : public ::testing::TestWithParam<EncoderGolden::Case> {};

TEST_P(LegacyDecoderMirrorGolden, RebuildsTheEncoderStateFromTheRecords) {
  const EncoderGolden::Case& golden = GetParam();
  SCOPED_TRACE(golden.name);
  CodecTest::LegacyDecoderMirror mirror;
  int32_t rate = 0;
  uint32_t width = 0;
  uint32_t checked = 0;
  uint32_t sections = 0;
  std::vector<int32_t> indices(3 * kStride, 0);

  EncoderGolden::runCase(golden, [&](const EncoderGolden::BlockRecord& record, const StreamEncoderState& state) {
    if (::testing::Test::HasFatalFailure()) return;
    SCOPED_TRACE("block " + std::to_string(record.block));
    ASSERT_EQ(record.version, 0);
    ASSERT_TRUE(state.legacyEncoder);
    const LegacyEncoder& encoder = *state.legacyEncoder;
    const std::vector<uint8_t>& p = record.payload;

    size_t resetBytes = 0;
    if (record.reset) {
      ASSERT_GE(p.size(), kSectionBytes);
      ASSERT_EQ(p[4] & 0x60, 0);  // neither Plus nor VBR
      rate = (p[2] << 8) | p[3];
      mirror.reset(p.data() + 5, static_cast<uint32_t>(rate));
      width = escapeWidth(mirror.levelCount());
      resetBytes = kSectionBytes;
      ++sections;
    }
    ASSERT_GT(rate, 0) << "a stream must start with a reset section";

    const StreamDecoder::RdsSection rds = StreamDecoder::decodeRdsSection(std::span(p).subspan(resetBytes + 2));
    const StreamDecoder::Block body =
        StreamDecoder::decodeBody(p, resetBytes + 2 + rds.bytes, kSamples, record.difference, record.quadSilent, rate,
                                  0, width, tableLimit(rate));
    ASSERT_TRUE(body.ok) << body.error;
    ASSERT_EQ(body.end, p.size());
    const std::vector<int32_t>* channels[3] = {&body.left, &body.right, &body.quad};
    for (uint32_t c = 0; c < 3; ++c) {
      ASSERT_EQ(channels[c]->size(), kSamples);
      std::memcpy(indices.data() + c * kStride, channels[c]->data(), kSamples * sizeof(int32_t));
      ASSERT_EQ(std::memcmp(indices.data() + c * kStride, state.quantisedBlock + c * kStride,
                            kSamples * sizeof(int32_t)),
                0)
          << "indices " << c;
    }

    mirror.decode(indices.data(), kSamples);
    mirror.budget(static_cast<uint32_t>(kHeaderBytes + static_cast<int32_t>(p.size() - resetBytes)), 2 * kSamples);

    for (uint32_t c = 0; c < 3; ++c) {
      const uint32_t used = c < 2 ? 16 : 6;
      ASSERT_EQ(std::memcmp(mirror.ring[c], encoder.histories[c].samples, used * sizeof(double)), 0) << "ring " << c;
      ASSERT_EQ(mirror.pos[c], encoder.histories[c].writePosition) << "ring " << c;
    }
    for (uint32_t c = 0; c < 2; ++c) {
      ASSERT_EQ(std::memcmp(&mirror.power[c], &encoder.channels[c].residualPower, sizeof(double)), 0) << "power " << c;
      ASSERT_EQ(std::memcmp(&mirror.scale[c], &encoder.channels[c].qualityScale, sizeof(double)), 0) << "scale " << c;
    }
    ASSERT_EQ(mirror.fill, encoder.budgetFill);
    ++checked;
  });
  EXPECT_EQ(checked, EncoderGolden::kBlocks);
  EXPECT_GE(sections, 7u);  // block 0 and every 48th block after it
}

INSTANTIATE_TEST_SUITE_P(GoldenCases, LegacyDecoderMirrorGolden, ::testing::ValuesIn(EncoderGolden::legacyCases()),
                         [](const auto& info) { return EncoderGolden::testName(info.param.name); });

}  // namespace
