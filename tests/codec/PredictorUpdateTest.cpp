#include "codec/PredictorUpdate.h"

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include "support/Sha256Hex.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "codec/TaperTable.h"

namespace {


// Deterministic history samples in -0.9 ... 0.9.
struct Xorshift {
  uint64_t state;
  double next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t v = state * 0x2545F4914F6CDD1DULL;
    return (static_cast<double>(v >> 11) * 0x1p-53 * 2.0 - 1.0) * 0.9;
  }
};

template <typename T>
ReconstructionRing<T> ringWith(uint32_t count, uint32_t used, uint64_t seed, uint32_t writePosition = 0) {
  ReconstructionRing<T> ring{};
  Xorshift random{seed};
  for (uint32_t i = 0; i < used; ++i) ring.samples[i] = static_cast<T>(random.next());
  ring.writePosition = writePosition;
  ring.count = count;
  return ring;
}

template <typename Lpc>
Lpc freshLpc() {
  Lpc lpc;
  lpc.initialise();
  return lpc;
}

TEST(TaperTable, RowsAsTheRuleGives) {
  const auto& d = taperTableDouble();
  for (int i = 0; i < 32; ++i) EXPECT_EQ(d[0][i], 1.0) << i;
  for (int i = 1; i < 31; ++i) EXPECT_EQ(d[1][i], 1.0) << i;
  EXPECT_NEAR(d[1][0], 0.08, 1e-15);
  EXPECT_NEAR(d[1][31], 0.08, 1e-15);
  const double row2[] = {0.08, 0.77};
  EXPECT_NEAR(d[2][0], row2[0], 1e-15);
  EXPECT_NEAR(d[2][1], row2[1], 1e-15);
  EXPECT_NEAR(d[2][30], row2[1], 1e-15);
  EXPECT_NEAR(d[2][31], row2[0], 1e-15);
  const double row8[] = {0.08, 0.119769, 0.2322, 0.397852, 0.588083, 0.77, 0.912148, 0.989948};
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(d[8][i], row8[i], 5e-7) << i;
    EXPECT_NEAR(d[8][31 - i], row8[i], 5e-7) << i; // the falling half mirrors the rising one
  }
  EXPECT_NEAR(d[16][0], 0.08, 1e-15);
  EXPECT_NEAR(d[16][15], 0.99764, 5e-6);
}

TEST(TaperTable, BitsOfBothPrecisionsArePinned) {
  // 17 x 32 values, row order, little-endian (the build machine's order).
  EXPECT_EQ(sha256Hex(taperTableDouble(), sizeof(TaperTableDouble)),
            "03c4952f02ce673726e33c6985bb0b31ac64e425fbe01c5e8cf09724167952c3");
  EXPECT_EQ(sha256Hex(taperTableFloat(), sizeof(TaperTableFloat)),
            "f9e2131bcc9ea3ba7fb30f02c89946c39f169d3fbbd53d0b899fe7c219438548");
}

TEST(UpdatePredictor, TaperLengthFollowsTheFill) {
  // L = min(16, n / 2): the first sample of the window is weighted by rising entry 0 and the
  // sample at position L by 1.0, the one before it by h(L - 1) of row L.
  struct Case {
    uint32_t n;
    int taperLength;
  };
  const auto& taper = taperTableDouble();
  for (const Case c : {Case{16, 8}, Case{17, 8}, Case{18, 9}, Case{31, 15}, Case{32, 16}, Case{100, 16}}) {
    SCOPED_TRACE(c.n);
    auto lpc = freshLpc<ChannelLpc<double>>();
    ReconstructionRing<double> ring{};
    for (uint32_t i = 0; i < 128; ++i) ring.samples[i] = 1.0;
    ring.count = c.n;
    updatePredictor(lpc, ring);
    const double* window = lpc.window();
    const uint32_t first = 128 - c.n;
    for (uint32_t i = 0; i < first; ++i) ASSERT_EQ(window[i], 0.0) << i;
    for (int i = 0; i < c.taperLength; ++i) EXPECT_EQ(window[first + i], taper[c.taperLength][i]) << i;
    if (first + c.taperLength < 128 - 16) {
      EXPECT_EQ(window[first + c.taperLength], 1.0);
    }
    for (int i = 0; i < c.taperLength; ++i) {
      EXPECT_EQ(window[128 - c.taperLength + i], taper[c.taperLength][32 - c.taperLength + i]) << i;
    }
  }
}

TEST(UpdatePredictor, WindowRightAfterResetHoldsSixteenTaperedSamples) {
  auto lpc = freshLpc<ChannelLpc<double>>();
  ReconstructionRing<double> ring{};
  for (uint32_t k = 0; k < 16; ++k) ring.samples[k] = 0.5;
  ring.writePosition = 16;
  ring.count = 16;
  updatePredictor(lpc, ring);
  const double* window = lpc.window();
  const auto& taper = taperTableDouble();
  for (int i = 0; i < 112; ++i) ASSERT_EQ(window[i], 0.0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(window[112 + i], 0.5 * taper[8][i]);
    EXPECT_EQ(window[120 + i], 0.5 * taper[8][24 + i]);
  }
}

TEST(PredictorUpdate, WindowRightAfterResetOverlapsBothTapers) {
  auto lpc = freshLpc<ChannelLpc<float>>();
  ReconstructionRing<float> ring{};
  for (uint32_t k = 0; k < 12; ++k) ring.samples[k] = 0.5f;
  ring.writePosition = 12;
  ring.count = 12;
  predictorUpdate(lpc, ring);
  const float* window = lpc.window();
  const auto& taper = taperTableFloat();
  for (int i = 0; i < 308; ++i) ASSERT_EQ(window[i], 0.0f);
  for (int j = 308; j < 320; ++j) {
    float expected = 0.5f;
    if (j < 316) expected = expected * taper[8][j - 308];
    if (j >= 312) expected = expected * taper[8][24 + j - 312];
    EXPECT_EQ(window[j], expected) << j;
  }
  EXPECT_TRUE(ring.rebuildSums);
}

TEST(PredictorUpdate, FirstFullWindowRebuildsThenSlidesOverFewEntries) {
  auto lpc = freshLpc<ChannelLpc<float>>();
  auto ring = ringWith<float>(319, 320, 7, 5);
  ring.rebuildSums = false;
  predictorUpdate(lpc, ring); // 319 samples: full computation, flag set
  EXPECT_TRUE(ring.rebuildSums);
  ring.push(0.25f, 320);
  predictorUpdate(lpc, ring); // first full window: rebuilds, clears the flag
  EXPECT_FALSE(ring.rebuildSums);

  // The next update must neither read nor refill window entries 21 ... 295.
  float* window = lpc.window();
  for (int i = 21; i < 296; ++i) window[i] = std::nanf("");
  ring.push(-0.125f, 320);
  predictorUpdate(lpc, ring);
  for (int i = 21; i < 296; ++i) ASSERT_TRUE(std::isnan(window[i])) << i;
  for (int j = 1; j <= 11; ++j) EXPECT_TRUE(std::isfinite(lpc.coefficients[11][j])) << j;
  EXPECT_FALSE(ring.rebuildSums);
}

// The carried middle sums drift from the exact ones by rounding only: over five seconds of
// samples every lag stays within 1e-5 of a full recomputation in double, relative to the
// window's energy (the lag-0 sum; the other lags of noise are near zero).
TEST(PredictorUpdate, SlidingMiddleSumsStayCloseToTheExactSums) {
  auto lpc = freshLpc<ChannelLpc<float>>();
  ReconstructionRing<float> ring{};
  Xorshift random{99};
  for (uint32_t i = 0; i < 320; ++i) ring.push(static_cast<float>(random.next()), 320);
  ring.rebuildSums = true; // as after a reset section
  double worst = 0.0;
  for (uint32_t step = 0; step < 5 * 38400; ++step) {
    predictorUpdate(lpc, ring);
    ring.push(static_cast<float>(random.next() * (1.0 + 0.5 * std::sin(step * 1e-3))), 320);
    if (step % 97 != 0) continue;
    // Exact middle sums of the window that the next update will see (untapered entries only).
    double energy = 0.0;
    for (int k = 0; k <= 11; ++k) {
      const int start = 12 + 4 * (k / 4);
      double exact = 0.0;
      for (int j = start; j <= 307; ++j) {
        const double a = ring.samples[(ring.writePosition + j) % 320];
        const double b = ring.samples[(ring.writePosition + j - k) % 320];
        exact += static_cast<double>(static_cast<float>(a * b));
      }
      if (k == 0) energy = exact;
      worst = std::max(worst, std::fabs(ring.lagSums[k] - exact) / energy);
    }
  }
  EXPECT_LT(worst, 1e-5) << worst;
  EXPECT_GT(worst, 0.0); // carried, not recomputed
}

// The pipelined updates against the plain ones over a channel's life: from the first samples
// after a reset section through the first full window and many ring turns, with runs
// restarted as a block start does, and samples a real history never holds (signed zeros, a
// huge value, an infinity, a NaN) that must travel through both the same way.
template <typename T>
void expectPipelinedUpdatesAsPlain() {
  constexpr uint32_t kWindow = RarerudTraits<T>::kChannelWindow;
  constexpr int kOrder = RarerudTraits<T>::kChannelOrder;
  auto plain = freshLpc<ChannelLpc<T>>();
  auto pipelined = freshLpc<ChannelLpc<T>>();
  ChannelPipeline<T> pipeline;
  ReconstructionRing<T> plainRing{};
  Xorshift random{11};
  constexpr uint32_t kSent = RarerudTraits<T>::kHistorySent;
  for (uint32_t k = 0; k < kSent; ++k) plainRing.samples[k] = static_cast<T>(random.next());
  plainRing.writePosition = kSent;
  plainRing.count = kSent;
  auto ring = plainRing;
  const auto sameBits = [](auto a, auto b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
  };
  for (uint32_t step = 0; step < 5 * kWindow; ++step) {
    if (step % 408 == 0) pipeline.ready = false; // a new block
    if constexpr (sizeof(T) == sizeof(double)) {
      updatePredictor(plain, plainRing);
      updatePredictor(pipelined, ring, pipeline);
    } else {
      predictorUpdate(plain, plainRing);
      predictorUpdate(pipelined, ring, pipeline);
      ASSERT_EQ(plainRing.rebuildSums, ring.rebuildSums) << step;
      for (int k = 0; k <= kOrder; ++k) ASSERT_TRUE(sameBits(plainRing.lagSums[k], ring.lagSums[k])) << step;
    }
    for (int m = 1; m <= kOrder; ++m) {
      for (int j = 1; j <= m; ++j) {
        ASSERT_TRUE(sameBits(plain.coefficients[m][j], pipelined.coefficients[m][j]))
            << "step " << step << " row " << m << " lag " << j;
      }
    }
    T y = static_cast<T>(random.next() * (1.0 + 0.5 * std::sin(step * 0.01)));
    if (step % 97 == 5) y = T(-0.0);
    if (step % 97 == 6) y = T(0.0);
    if (step == 2 * kWindow + 100) y = static_cast<T>(1e30);
    if (step == 3 * kWindow + 100) y = -std::numeric_limits<T>::infinity();
    if (step == 4 * kWindow + 100) y = std::numeric_limits<T>::quiet_NaN();
    plainRing.push(y, kWindow);
    ring.push(y, kWindow);
  }
}

TEST(PredictorUpdate, PipelinedUpdatesGiveThePlainCoefficients) {
  expectPipelinedUpdatesAsPlain<double>();
  expectPipelinedUpdatesAsPlain<float>();
}

// The paired single-precision update (as dispatched, and its baseline form) against the plain
// one of each channel: two different histories (one turns silent, each gets a value a real
// history never holds at its own time), block starts that clear both pipelines and restarts of
// the right pipeline alone, so that the paired recursion, its fallback to one channel at a time
// and the hand-over between them run.
using PairedUpdate = void (*)(ChannelLpc<float>*, ReconstructionRing<float>*, FloatUpdatePipeline*) noexcept;

void expectPairedUpdatesAsPlain(PairedUpdate pairedUpdate) {
  constexpr uint32_t kWindow = RarerudTraits<float>::kChannelWindow;
  constexpr int kOrder = RarerudTraits<float>::kChannelOrder;
  constexpr uint32_t kSent = RarerudTraits<float>::kHistorySent;
  ChannelLpc<float> plain[2] = {freshLpc<ChannelLpc<float>>(), freshLpc<ChannelLpc<float>>()};
  ChannelLpc<float> paired[2] = {freshLpc<ChannelLpc<float>>(), freshLpc<ChannelLpc<float>>()};
  ReconstructionRing<float> plainRings[2] = {ringWith<float>(kSent, kSent, 3, kSent),
                                             ringWith<float>(kSent, kSent, 4, kSent)};
  ReconstructionRing<float> rings[2] = {plainRings[0], plainRings[1]};
  FloatUpdatePipeline pipelines[2];
  Xorshift random{17};
  const auto sameBits = [](auto a, auto b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
  };
  for (uint32_t step = 0; step < 5 * kWindow; ++step) {
    if (step % 408 == 0) pipelines[0].ready = pipelines[1].ready = false; // a new block
    if (step % 151 == 7) pipelines[1].ready = false;
    pairedUpdate(paired, rings, pipelines);
    for (int c = 0; c < 2; ++c) {
      predictorUpdate(plain[c], plainRings[c]);
      ASSERT_EQ(plainRings[c].rebuildSums, rings[c].rebuildSums) << step;
      for (int k = 0; k <= kOrder; ++k) {
        ASSERT_TRUE(sameBits(plainRings[c].lagSums[k], rings[c].lagSums[k])) << "step " << step << " channel " << c;
      }
      for (int m = 1; m <= kOrder; ++m) {
        for (int j = 1; j <= m; ++j) {
          ASSERT_TRUE(sameBits(plain[c].coefficients[m][j], paired[c].coefficients[m][j]))
              << "step " << step << " channel " << c << " row " << m << " lag " << j;
        }
      }
    }
    float y[2] = {static_cast<float>(random.next()), static_cast<float>(random.next() * 0.3)};
    if (step >= 3 * kWindow && step < 3 * kWindow + 400) y[1] = 0.0f;
    if (step == 2 * kWindow + 50) y[0] = std::numeric_limits<float>::infinity();
    if (step == 4 * kWindow + 10) y[1] = std::numeric_limits<float>::quiet_NaN();
    if (step % 89 == 3) y[0] = -0.0f;
    for (int c = 0; c < 2; ++c) {
      plainRings[c].push(y[c], kWindow);
      rings[c].push(y[c], kWindow);
    }
  }
}

TEST(PredictorUpdate, PairedUpdatesGiveEachChannelsPlainCoefficients) {
  {
    SCOPED_TRACE("dispatched");
    expectPairedUpdatesAsPlain(predictorUpdatePair);
  }
  {
    SCOPED_TRACE("baseline");
    expectPairedUpdatesAsPlain(predictorUpdatePairBaseline);
  }
}

TEST(PredictorUpdate, SilenceGivesZeroCoefficients) {
  auto dlpc = freshLpc<ChannelLpc<double>>();
  ReconstructionRing<double> dring{};
  dring.count = 500;
  updatePredictor(dlpc, dring);
  for (int j = 1; j <= 15; ++j) EXPECT_EQ(dlpc.coefficients[15][j], 0.0);

  auto flpc = freshLpc<ChannelLpc<float>>();
  ReconstructionRing<float> fring{};
  fring.count = 12;
  predictorUpdate(flpc, fring);
  for (int j = 1; j <= 11; ++j) EXPECT_EQ(flpc.coefficients[11][j], 0.0f);

  auto qlpc = freshLpc<QuadLpc<double>>();
  ReconstructionRing<double> qring{};
  qring.count = 6;
  updateQuadPredictor<double>(qlpc, qring);
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(qlpc.coefficients[5][j], 0.0);
}

TEST(PredictorUpdate, CountAboveTheWindowBehavesAsTheWindow) {
  auto a = freshLpc<ChannelLpc<double>>();
  auto b = freshLpc<ChannelLpc<double>>();
  const auto ringA = ringWith<double>(128, 128, 3, 40);
  auto ringB = ringA;
  ringB.count = 4000000000u;
  updatePredictor(a, ringA);
  updatePredictor(b, ringB);
  EXPECT_EQ(std::memcmp(a.coefficients, b.coefficients, sizeof a.coefficients), 0);

  auto fa = freshLpc<ChannelLpc<float>>();
  auto fb = freshLpc<ChannelLpc<float>>();
  auto fringA = ringWith<float>(320, 320, 4, 17);
  auto fringB = fringA;
  fringB.count = UINT32_MAX;
  predictorUpdate(fa, fringA);
  predictorUpdate(fb, fringB);
  EXPECT_EQ(std::memcmp(fa.coefficients, fb.coefficients, sizeof fa.coefficients), 0);
}

TEST(PredictorUpdate, CountSaturatesInsteadOfWrapping) {
  ReconstructionRing<float> ring{};
  ring.count = UINT32_MAX - 1;
  ring.push(0.5f, 320);
  ring.push(0.5f, 320);
  EXPECT_EQ(ring.count, UINT32_MAX);
}

TEST(PredictorUpdate, RecursionFloorsKeepDivisionsFinite) {
  EXPECT_EQ(RarerudTraits<double>::kRecursionFloor, 2.2250738585072014e-308);
  EXPECT_EQ(RarerudTraits<float>::kRecursionFloor, 4.81482486e-35f);
  // A single tiny sample: r[0] far below 1 but above the floor; every coefficient finite.
  auto lpc = freshLpc<ChannelLpc<float>>();
  ReconstructionRing<float> ring{};
  ring.samples[11] = 1e-30f;
  ring.writePosition = 12;
  ring.count = 12;
  predictorUpdate(lpc, ring);
  for (int j = 1; j <= 11; ++j) EXPECT_TRUE(std::isfinite(lpc.coefficients[11][j]));
}

// The single-precision quad update as dispatched against its baseline form over a ring's life
// (filling, full, turning), with a signed zero, an infinity and a NaN passing through.
TEST(UpdateQuadPredictor, DispatchedFloatUpdateGivesTheBaselineBits) {
  constexpr uint32_t kWindow = RarerudTraits<float>::kQuadWindow;
  auto dispatched = freshLpc<QuadLpc<float>>();
  auto baseline = freshLpc<QuadLpc<float>>();
  ReconstructionRing<float> ring{};
  ring.writePosition = RarerudTraits<float>::kQuadRestart;
  ring.count = RarerudTraits<float>::kQuadRestart;
  Xorshift random{23};
  for (uint32_t step = 0; step < 12 * kWindow; ++step) {
    updateQuadPredictor<float>(dispatched, ring);
    updateQuadPredictorBaseline(baseline, ring);
    ASSERT_EQ(std::memcmp(dispatched.analysis, baseline.analysis, sizeof baseline.analysis), 0) << step;
    ASSERT_EQ(std::memcmp(dispatched.coefficients, baseline.coefficients, sizeof baseline.coefficients), 0) << step;
    float y = static_cast<float>(random.next() * 0.2);
    if (step == 100) y = -0.0f;
    if (step == 200) y = std::numeric_limits<float>::infinity();
    if (step == 300) y = std::numeric_limits<float>::quiet_NaN();
    ring.push(y, kWindow);
  }
}

TEST(UpdateQuadPredictor, TaperRowFollowsTheQuadFill) {
  struct Case {
    uint32_t count;
    int row;
  };
  const auto& taper = taperTableDouble();
  for (const Case c : {Case{5, 11}, Case{6, 3}, Case{7, 3}, Case{8, 4}, Case{21, 10}, Case{22, 11}, Case{64, 11}}) {
    SCOPED_TRACE(c.count);
    auto lpc = freshLpc<QuadLpc<double>>();
    ReconstructionRing<double> ring{};
    for (int i = 0; i < 64; ++i) ring.samples[i] = 1.0;
    ring.count = c.count;
    updateQuadPredictor<double>(lpc, ring);
    // Entry 62 carries the falling half's entry 30 of the row (h(2L - 2), different in every
    // row), and where the halves overlap also the rising entry count - 2.
    const double rising = c.count <= 17 ? taper[c.row][c.count - 2] : 1.0;
    EXPECT_EQ(lpc.window()[62], 1.0 * rising * taper[c.row][30]);
  }
  // Single precision: always row 4 over 4 entries at each end.
  const auto& ftaper = taperTableFloat();
  auto lpc = freshLpc<QuadLpc<float>>();
  ReconstructionRing<float> ring{};
  for (int i = 0; i < 32; ++i) ring.samples[i] = 1.0f;
  ring.count = 32;
  updateQuadPredictor<float>(lpc, ring);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(lpc.window()[j], ftaper[4][j]);
    EXPECT_EQ(lpc.window()[28 + j], ftaper[4][28 + j]);
  }
  EXPECT_EQ(lpc.window()[4], 1.0f);
}

} // namespace
