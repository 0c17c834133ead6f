// The receiver-side model of the current encoders (support/DecoderMirror.h), run side by side
// with the encoder over every golden case: from the stream records alone it rebuilds the
// reconstructed samples, the step parameters, the rate set-up and the bit balance, and after
// every block they must equal the encoder's bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "codec/StreamEncoderState.h"
#include "codec/support/DecoderMirror.h"
#include "codec/support/EncoderGoldenDriver.h"
#include "codec/support/StreamDecoder.h"

namespace {

// The static_assert ties the mirror and the golden driver to the same block length.
constexpr uint32_t kSamples = EncoderGolden::kChannelSamples;
static_assert(CodecTest::DecoderMirror<float>::kSamples == kSamples);

// Bit-for-bit comparison of a mirror with the encoder's state.
template <typename T, typename Encoder>
void expectSameAs(CodecTest::DecoderMirror<T>& mirror, const Encoder& encoder, const int32_t* quantised, uint32_t block) {
  SCOPED_TRACE(block);
  for (int c = 0; c < 3; ++c) {
    const uint32_t used = c < 2 ? CodecTest::DecoderMirror<T>::kRing : CodecTest::DecoderMirror<T>::kQuadRing;
    const auto& mine = mirror.rings()[c];
    const auto& theirs = encoder.budget.template rings<T>()[c];
    ASSERT_EQ(std::memcmp(mine.samples, theirs.samples, used * sizeof(T)), 0) << "ring " << c;
    ASSERT_EQ(mine.writePosition, theirs.writePosition) << c;
    ASSERT_EQ(mine.count, theirs.count) << c;
    const auto& a = mirror.states()[c];
    const auto& b = encoder.budget.template states<T>()[c];
    ASSERT_EQ(std::memcmp(&a.residualPower, &b.residualPower, sizeof(T)), 0) << "power " << c;
    if (c < 2) {
      ASSERT_EQ(std::memcmp(&a.qualityScale, &b.qualityScale, sizeof(T)), 0) << "scale " << c;
      ASSERT_EQ(mine.lastPrediction, theirs.lastPrediction) << c;
      ASSERT_EQ(std::memcmp(&mirror.quantizers[c]->minStep, &encoder.channelQuantizers[c]->minStep, sizeof(T)), 0);
      ASSERT_EQ(std::memcmp(&mirror.quantizers[c]->minScale, &encoder.channelQuantizers[c]->minScale, sizeof(T)), 0);
    }
    ASSERT_EQ(a.levelTableIndex, b.levelTableIndex) << c;
    // The encoder's quantised block holds the three channels at a stride of 4096 values, and only
    // the first kSamples of each are compared.
    ASSERT_EQ(std::memcmp(mirror.indices[c].data(), quantised + 4096 * c, kSamples * sizeof(int32_t)), 0) << "indices " << c;
  }
  ASSERT_EQ(mirror.budget->balanceBits, encoder.budget.balanceBits);
}

// The parameter is an index into EncoderGolden::cases().
class DecoderMirror : public ::testing::TestWithParam<size_t> {};

TEST_P(DecoderMirror, RebuildsTheEncoderStateFromTheRecords) {
  const EncoderGolden::Case& golden = EncoderGolden::cases()[GetParam()];
  SCOPED_TRACE(golden.name);
  // There is one mirror per precision. The matching one is rebuilt whenever the record version
  // switches between 3 and any other value, so state carries over only within a run of one family.
  std::unique_ptr<CodecTest::DecoderMirror<double>> doubles;
  std::unique_ptr<CodecTest::DecoderMirror<float>> floats;
  int32_t lastVersion = -1;
  uint32_t checked = 0;

  // Decodes one record: an optional reset section, then the RDS section two bytes after it, then
  // the body. The body's indices feed rebuild, whose energy goes to charge together with the
  // header count and the bytes after the reset section.
  auto step = [&](auto& model, const EncoderGolden::BlockRecord& record, const auto& encoder, const int32_t* quantised) {
    const std::vector<uint8_t>& p = record.payload;
    size_t resetBytes = 0;
    if (record.reset) resetBytes = model.readSection(p, record.version);
    // rate stays zero until a reset section has been read, so the first record of each mirror must
    // carry one.
    ASSERT_GT(model.rate, 0) << "a stream must start with a reset section";
    const StreamDecoder::RdsSection rds = StreamDecoder::decodeRdsSection(std::span(p).subspan(resetBytes + 2));
    const StreamDecoder::Block body =
        StreamDecoder::decodeBody(p, resetBytes + 2 + rds.bytes, kSamples, record.difference, record.quadSilent,
                                  model.rate, record.version, model.escapeWidth, model.tableLimit);
    ASSERT_TRUE(body.ok) << body.error;
    // The body must consume the payload exactly, so trailing bytes count as a mismatch.
    ASSERT_EQ(body.end, p.size());
    model.indices[0] = body.left;
    model.indices[1] = body.right;
    model.indices[2] = body.quad;
    const float energy = model.rebuild();
    // Version 3 records are charged 9 header units and all others 8, matching what the encoder
    // charges.
    const int32_t header = record.version == 3 ? 9 : 8;
    model.charge(header + static_cast<int32_t>(p.size() - resetBytes), energy);
    expectSameAs(model, encoder, quantised, record.block);
  };

  EncoderGolden::runCase(golden, [&](const EncoderGolden::BlockRecord& record, const StreamEncoderState& state) {
    // After a fatal assertion the remaining blocks are skipped, so the first divergence is the one
    // reported.
    if (::testing::Test::HasFatalFailure()) return;
    const bool floatFamily = record.version == 3;
    // Always true for the first record, and true whenever the family flips.
    const bool changed = lastVersion < 0 || (lastVersion == 3) != floatFamily;
    lastVersion = record.version;
    if (floatFamily) {
      if (changed) floats = std::make_unique<CodecTest::DecoderMirror<float>>();
      ASSERT_TRUE(state.floatEncoder);
      step(*floats, record, *state.floatEncoder, state.quantisedBlock);
    } else {
      if (changed) doubles = std::make_unique<CodecTest::DecoderMirror<double>>();
      ASSERT_TRUE(state.doubleEncoder);
      step(*doubles, record, *state.doubleEncoder, state.quantisedBlock);
    }
    ++checked;
  });
  // Every block of the case must have been checked.
  EXPECT_EQ(checked, EncoderGolden::kBlocks);
}

// Indices 0 to 6 cover seven golden cases, each named after its case.
INSTANTIATE_TEST_SUITE_P(GoldenCases, DecoderMirror, ::testing::Range<size_t>(0, 7),
                         [](const auto& info) { return EncoderGolden::testName(EncoderGolden::cases()[info.param].name); });

} // namespace
