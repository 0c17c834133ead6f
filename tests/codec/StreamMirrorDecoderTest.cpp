// The whole-payload receiver of the tests: fed the golden cases' payloads in stream order, it
// consumes each exactly and its reconstructed left channel equals the encoder's, bit for bit.

#include "codec/support/StreamMirrorDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/LegacyEncoder.h"
#include "codec/StreamEncoderState.h"
#include "codec/support/EncoderGoldenDriver.h"

namespace {

using CodecTest::PayloadFlags;
using CodecTest::StreamMirrorDecoder;

PayloadFlags flagsOf(const EncoderGolden::BlockRecord& record) {
  // The header the rate control counted: 9 bytes for version 3 (peak byte pair absent), else 8.
  return PayloadFlags{record.reset, record.difference, record.quadSilent, record.version == 3 ? 9u : 8u};
}

// The encoder's reconstruction of the left channel as its ring holds it, oldest first.
std::vector<double> encoderRing(const StreamEncoderState& state, int version) {
  std::vector<double> out;
  auto copy = [&out](const auto* samples, uint32_t used, uint32_t writePosition) {
    for (uint32_t j = 0; j < used; ++j) out.push_back(static_cast<double>(samples[(writePosition + j) % used]));
  };
  if (version == 0) {
    const LegacyHistoryRing& ring = state.legacyEncoder->histories[0];
    copy(ring.samples, 16, ring.writePosition);
  } else if (version == 3) {
    const auto& ring = state.floatEncoder->budget.rings<float>()[0];
    copy(ring.samples, 320, ring.writePosition);
  } else {
    const auto& ring = state.doubleEncoder->budget.rings<double>()[0];
    copy(ring.samples, 128, ring.writePosition);
  }
  return out;
}

class StreamMirrorDecoderGolden : public ::testing::TestWithParam<size_t> {};

TEST_P(StreamMirrorDecoderGolden, ReproducesTheEncodersReconstruction) {
  const EncoderGolden::Case golden = EncoderGolden::allCases()[GetParam()];
  SCOPED_TRACE(golden.name);
  std::unique_ptr<StreamMirrorDecoder> decoder;
  int32_t lastVersion = -1;
  uint32_t checked = 0;
  EncoderGolden::runCase(golden, [&](const EncoderGolden::BlockRecord& record, const StreamEncoderState& state) {
    if (::testing::Test::HasFatalFailure()) return;
    SCOPED_TRACE(record.block);
    // A receiver starts over with every change of the version's family.
    if (record.version != lastVersion) {
      ASSERT_TRUE(record.reset);
      decoder = std::make_unique<StreamMirrorDecoder>(record.version);
      lastVersion = record.version;
    }
    std::string why;
    ASSERT_TRUE(decoder->decode(record.payload, flagsOf(record), why)) << why;
    ASSERT_TRUE(decoder->synchronised());
    const std::vector<double> ring = encoderRing(state, record.version);
    const std::vector<double>& left = decoder->left();
    ASSERT_GE(left.size(), ring.size());
    ASSERT_EQ(std::memcmp(left.data() + left.size() - ring.size(), ring.data(), ring.size() * sizeof(double)), 0);
    ++checked;
  });
  EXPECT_EQ(checked, EncoderGolden::kBlocks);
}

INSTANTIATE_TEST_SUITE_P(GoldenCases, StreamMirrorDecoderGolden,
                         ::testing::Range<size_t>(0, EncoderGolden::allCases().size()), [](const auto& info) {
                           return EncoderGolden::testName(EncoderGolden::allCases()[info.param].name);
                         });

// A payload one byte longer or shorter than its parts is refused with the reason; so is a
// reset section cut short.
TEST(StreamMirrorDecoder, RefusesPayloadsTheirPartsDoNotFill) {
  const EncoderGolden::Case golden{"v3-320", {{0, 3, 320}}};
  std::vector<EncoderGolden::BlockRecord> records;
  EncoderGolden::runCase(golden, [&](const EncoderGolden::BlockRecord& record, const StreamEncoderState&) {
    if (records.size() < 2) records.push_back(record);
  });
  ASSERT_EQ(records.size(), 2u);
  ASSERT_TRUE(records[0].reset);

  std::string why;
  {
    StreamMirrorDecoder decoder(3);
    std::vector<uint8_t> cut(records[0].payload.begin(), records[0].payload.begin() + 20);
    EXPECT_FALSE(decoder.decode(cut, flagsOf(records[0]), why));
    EXPECT_NE(why.find("reset section"), std::string::npos) << why;
  }
  for (int extra : {1, -1}) {
    StreamMirrorDecoder decoder(3);
    ASSERT_TRUE(decoder.decode(records[0].payload, flagsOf(records[0]), why)) << why;
    EXPECT_EQ(decoder.lastSection().rateKbps, 320);
    EXPECT_EQ(decoder.lastSection().bytes, 41u);
    std::vector<uint8_t> changed = records[1].payload;
    if (extra > 0) {
      changed.push_back(0);
    } else {
      changed.pop_back();
    }
    why.clear();
    EXPECT_FALSE(decoder.decode(changed, flagsOf(records[1]), why)) << extra;
    EXPECT_NE(why.find("body"), std::string::npos) << why;
  }
  {
    // Without a reset section first only the layout is checked, nothing is rebuilt.
    StreamMirrorDecoder decoder(3);
    EXPECT_TRUE(decoder.decode(records[1].payload, flagsOf(records[1]), why)) << why;
    EXPECT_FALSE(decoder.synchronised());
    EXPECT_TRUE(decoder.left().empty());
  }
}

}  // namespace
