// Round trips through the independent stream decoder: whatever the coders
// write, the decoder reads back value for value.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/BlockEntropyCoder.h"
#include "codec/EntropyCodingState.h"
#include "codec/LegacyHuffmanCoder.h"
#include "codec/support/CodecTestConfig.h"
#include "codec/support/StreamDecoder.h"

namespace {

using CodecTest::CodecTestConfig;

// Seeded mt19937 source of test values, so every run and every failure repeats.
class ValueSource {
 public:
  explicit ValueSource(uint32_t seed) : rng(seed) {}

  // -scale × ln(u) gives an exponential magnitude with mean scale. It is cut to an integer, capped
  // at limit, and given a random sign from one more draw. The lower bound 1e-12 keeps log away
  // from zero, and caps the raw magnitude near 27.6 × scale.
  int32_t laplacian(double scale, int64_t limit) {
    const double u = std::uniform_real_distribution<double>(1e-12, 1.0)(rng);
    const int64_t magnitude = std::min<int64_t>(static_cast<int64_t>(-scale * std::log(u)), limit);
    return static_cast<int32_t>((rng() & 1) ? magnitude : -magnitude);
  }
  // n must be at least 1.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }

  // An array mixing the shapes the quantisers produce, capped at `limit`.
  std::vector<int32_t> mixed(uint32_t count, int64_t limit) {
    std::vector<int32_t> v;
    const double scales[] = {0.3, 2.0, 12.0, 60.0, 400.0};
    // One draw in eight adds a run of 1 to 3000 zeros. The others add 1 to 300 Laplacian values at
    // one of five scales. Both are clipped to the space left, so the result holds exactly count
    // values.
    while (v.size() < count) {
      const uint32_t kind = below(8);
      if (kind == 0) {
        v.insert(v.end(), std::min<uint32_t>(1 + below(3000), count - static_cast<uint32_t>(v.size())), 0);
      } else {
        const double scale = scales[below(5)];
        const uint32_t stretch = std::min<uint32_t>(1 + below(300), count - static_cast<uint32_t>(v.size()));
        for (uint32_t i = 0; i < stretch; ++i) v.push_back(laplacian(scale, limit));
      }
    }
    return v;
  }

 private:
  std::mt19937 rng;
};

// What a run of versions 1 to 3 carries of a value.
int32_t carried(int32_t value, uint32_t width) {
  // The magnitude is taken in unsigned arithmetic, so INT32_MIN gives 0x80000000 without overflow.
  const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Magnitudes up to 254 come back exactly. Larger ones keep only their low width bits and their
  // sign. E.g. -300 at width 8: 300 = 0x12C, low byte 0x2C = 44, so -44 comes back. INT32_MIN
  // keeps no low bits and comes back as 0.
  if (magnitude < 255) return value;
  const uint32_t low = magnitude & static_cast<uint32_t>((uint64_t{1} << width) - 1);
  return value > 0 ? static_cast<int32_t>(low) : -static_cast<int32_t>(low);
}

TEST(RoundTrip, SymbolRunsForEveryRateWidthAndWeightSize) {
  CodecTestConfig log;
  auto coder = std::make_unique<BlockEntropyCoder>(log.instance());
  std::vector<uint8_t> out(40000);
  const uint32_t seed = 4711;
  SCOPED_TRACE("seed=" + std::to_string(seed));
  ValueSource source(seed);
  for (int32_t rate = -1; rate <= 1023; ++rate) {
    // Rate -1 starts at width 7 and version 1. Widths cycle 7 to 12 and versions cycle 1 to 3 as
    // the rate rises.
    const uint32_t width = 7 + static_cast<uint32_t>(rate + 1) % 6;
    const int32_t version = 1 + (rate + 1) % 3;  // c = 3, 3, 4
    // At least 254, so magnitudes up to 254 can occur even at width 7, where 2^7 - 1 = 127.
    const int64_t limit = std::max<int64_t>((int64_t{1} << width) - 1, 254);
    // Mostly short arrays, some up to 8192 values.
    const uint32_t count = rate % 64 == 0 ? 8192 : 1 + source.below(source.below(4) == 0 ? 8192 : 600);
    std::vector<int32_t> values = source.mixed(count, limit);
    // For rate -1 the remainder is -1, which takes the default case.
    switch (rate % 7) {
      case 0:  // every magnitude 0 to 254 somewhere, and the edges of the alphabet
        // Places magnitude m at index m × size / 255 with alternating sign. Arrays shorter than
        // 255 get only their first size magnitudes.
        for (int32_t m = 0; m <= 254 && static_cast<size_t>(m) < values.size(); ++m) values[m * values.size() / 255] = (m & 1) ? m : -m;
        // The edges need at least nine values and overwrite some of the spread magnitudes.
        // INT32_MIN exceeds every limit, so only its low bits, zero, come back.
        if (values.size() > 8) {
          values[1] = 254;
          values[2] = 255;
          values[3] = 256;
          values[4] = -255;
          values[5] = INT32_MIN;
        }
        break;
      case 1:  // a long zero run at the end
        std::fill(values.begin() + static_cast<ptrdiff_t>(values.size() / 2), values.end(), 0);
        break;
      case 2:  // ties: equal counts of +m and -m over a few magnitudes
        // Values follow i % 6 as -3, -2, -1, 1, 2, 3, so each of ±1, ±2 and ±3 occurs equally
        // often and zero never does.
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i % 6) - 3 + (i % 6 >= 3 ? 1 : 0);
        break;
      default:
        break;
    }
    SCOPED_TRACE(testing::Message() << "rate " << rate << " version " << version << " W " << width << " n "
                                    << values.size());
    coder->setEscapeWidth(width);
    const uint32_t n = coder->encodeSymbols(values.data(), static_cast<uint32_t>(values.size()), out.data(),
                                            static_cast<uint32_t>(out.size()), rate, version);
    // A return of 0 counts as a failed encode.
    ASSERT_GT(n, 0u);
    const auto run = StreamDecoder::decodeSymbolRun(std::span<const uint8_t>(out.data(), n), values.size(), rate,
                                                    version == 3 ? 4 : 3, width);
    ASSERT_TRUE(run.ok) << run.error;
    // The decoder must use exactly the bytes the encoder wrote, no more.
    ASSERT_EQ(run.bytes, n);
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(run.values[i], carried(values[i], width)) << "value " << i;
  }
}

TEST(RoundTrip, LegacyRunsForEveryTableLimit) {
  CodecTestConfig log;
  auto coder = std::make_unique<LegacyHuffmanCoder>(log.instance());
  std::vector<uint8_t> out(40000);
  ValueSource source(99);
  // Limits 1, 2, 4 ... 128, two widths, both writers and four repeats make 128 runs.
  for (int32_t limit = 1; limit <= 128; limit *= 2) {
    for (uint32_t width : {8u, 9u}) {
      for (bool quad : {false, true}) {
        for (int repeat = 0; repeat < 4; ++repeat) {
          coder->setTableLimit(limit);
          coder->setEscapeWidth(width);
          // Values stay within 2^width - 1, so the legacy coder must return them unchanged, not
          // through carried.
          const int64_t largest = (int64_t{1} << width) - 1;
          // Only the first repeat may reach 8192 values.
          std::vector<int32_t> values = source.mixed(1 + source.below(repeat == 0 ? 8192 : 800), largest);
          if (repeat == 1) values.back() = 0;  // a zero as the last value
          SCOPED_TRACE(testing::Message() << "H " << limit << " W " << width << " quad " << quad << " n "
                                          << values.size());
          const auto count = static_cast<uint32_t>(values.size());
          // quad picks the run-block writer, and the decoder is told which one was used.
          const uint32_t n = quad ? coder->writeHuffmanRunBlock(values.data(), count, out.data(), 40000)
                                  : coder->writeHuffmanBlock(values.data(), count, out.data(), 40000);
          ASSERT_GT(n, 0u);
          const auto run = StreamDecoder::decodeLegacyRun(std::span<const uint8_t>(out.data(), n), values.size(),
                                                          limit, width, quad);
          ASSERT_TRUE(run.ok) << run.error;
          ASSERT_EQ(run.bytes, n);
          ASSERT_EQ(run.values, values);
        }
      }
    }
  }
}

TEST(RoundTrip, BlocksOfEveryVersionAndCoding) {
  CodecTestConfig log;
  auto state = std::make_unique<EntropyCodingState>(log.instance());
  // The three channels lie back to back: left at 0, right at kChannel, quad at 2 × kChannel.
  constexpr uint32_t kChannel = EntropyCodingState::kMaxValuesPerChannel;
  std::vector<int32_t> quantised(3 * kChannel);
  std::vector<uint8_t> payload(EntropyCodingState::kPayloadBytes);
  ValueSource source(2026);
  int differenceBlocks = 0, jointBlocks = 0;
  for (int32_t version = 0; version <= 3; ++version) {
    for (int pairKind = 0; pairKind < 2; ++pairKind) {
      for (bool quadSilent : {false, true}) {
        for (uint32_t n : {1u, 7u, 408u, 4096u}) {
          // Width 8 for version 0, 9 otherwise; the rate rises by 64 per version, 320 to 512.
          const uint32_t width = version == 0 ? 8 : 9;
          const int32_t limit = 16;
          const int32_t rate = 320 + 64 * version;
          state->blockCoder().setEscapeWidth(width);
          state->legacyCoder().setEscapeWidth(width);
          state->legacyCoder().setTableLimit(limit);
          // Zeroing keeps values past n, and a silent quad channel, at 0, which the decoded quad
          // is compared against.
          std::fill(quantised.begin(), quantised.end(), 0);
          for (uint32_t i = 0; i < n; ++i) {
            const int32_t left = source.laplacian(20.0, 200);
            quantised[i] = left;
            // Pair kind 0: right follows left closely (difference coding wins);
            // 1: independent channels (joint coding wins).
            quantised[kChannel + i] = pairKind == 0 ? left + source.laplacian(0.5, 3) : source.laplacian(20.0, 200);
            if (!quadSilent) quantised[2 * kChannel + i] = source.laplacian(1.0, 40);
          }
          // The decoder gets r + 2 + b, built from the same two random values passed to the
          // encoder.
          const uint32_t r = source.below(42), b = 3 + source.below(9);
          uint32_t position = 0, quadLength = 0;
          bool differenceCoded = false;
          SCOPED_TRACE(testing::Message() << "version " << version << " pair " << pairKind << " quadSilent "
                                          << quadSilent << " n " << n);
          // position and quadLength come back from the encoder, and the block ends at their sum.
          ASSERT_TRUE(state->entropyCodeBlock(
              std::span<const int32_t, 3 * kChannel>(quantised.data(), 3 * kChannel),
              std::span<uint8_t, EntropyCodingState::kPayloadBytes>(payload.data(), payload.size()), n, r, b,
              quadSilent, position, differenceCoded, quadLength, rate, version));
          (differenceCoded ? differenceBlocks : jointBlocks) += 1;
          const auto block = StreamDecoder::decodeBody(std::span<const uint8_t>(payload.data(), position + quadLength),
                                                       r + 2 + b, n, differenceCoded, quadSilent, rate, version,
                                                       width, limit);
          ASSERT_TRUE(block.ok) << block.error;
          EXPECT_EQ(block.end, position + quadLength);
          for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(block.left[i], quantised[i]) << i;
            ASSERT_EQ(block.right[i], quantised[kChannel + i]) << i;
            ASSERT_EQ(block.quad[i], quantised[2 * kChannel + i]) << i;
          }
        }
      }
    }
  }
  // Of the 64 blocks, each coding choice must win more than 8 times, so both branches are
  // exercised.
  EXPECT_GT(differenceBlocks, 8);
  EXPECT_GT(jointBlocks, 8);
}

}  // namespace
