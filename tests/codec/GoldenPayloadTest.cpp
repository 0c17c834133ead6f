/*
 * Runs every golden case through the encoders and compares the records with the committed file of
 * that case, read from the codec data directory. Both sides are split into records, and the
 * expected file must give exactly kBlocks of them. For each block the version, reset, difference
 * and quad-silent flags and the payload bytes must match. A mismatch reports the block, both
 * payload lengths and the first byte where they part.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/support/EncoderGoldenDriver.h"

namespace {

class GoldenPayload : public ::testing::TestWithParam<EncoderGolden::Case> {};

// The encoders' payloads are the stream format: any change of arithmetic, order or rounding
// shows up here as the first block that differs.
TEST_P(GoldenPayload, MatchesTheCommittedRecords) {
  const EncoderGolden::Case& golden = GetParam();
  const std::vector<uint8_t> expected = EncoderGolden::readCaseFile(std::string(TESSARYN_CODEC_DATA_DIR) + "/golden", golden);
  ASSERT_FALSE(expected.empty()) << golden.name;
  const std::vector<EncoderGolden::BlockRecord> want = EncoderGolden::splitRecords(expected);
  ASSERT_EQ(want.size(), EncoderGolden::kBlocks);
  const std::vector<EncoderGolden::BlockRecord> got = EncoderGolden::splitRecords(EncoderGolden::runCase(golden));
  ASSERT_EQ(got.size(), want.size());
  for (size_t b = 0; b < want.size(); ++b) {
    const bool same = got[b].version == want[b].version && got[b].reset == want[b].reset &&
                      got[b].difference == want[b].difference && got[b].quadSilent == want[b].quadSilent &&
                      got[b].payload == want[b].payload;
    if (!same) {
      size_t at = 0;
      while (at < got[b].payload.size() && at < want[b].payload.size() && got[b].payload[at] == want[b].payload[at]) ++at;
      FAIL() << golden.name << ": block " << b << " differs (payload length " << got[b].payload.size() << " vs "
             << want[b].payload.size() << ", first differing byte " << at << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenPayload, ::testing::ValuesIn(EncoderGolden::allCases()),
                         [](const auto& info) { return EncoderGolden::testName(info.param.name); });

} // namespace
