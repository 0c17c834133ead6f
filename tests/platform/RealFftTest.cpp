#include "platform/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Buffers of N + 2 floats on 64-byte boundaries, as the transforms require.
struct alignas(64) Buffers {
  float in[65536 + 64];
  float spectrum[65536 + 64];
  float out[65536 + 64];
};

class RealFftTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RealFft::build()); }
  void SetUp() override { buffers = std::make_unique<Buffers>(); }

  void fillNoise(uint32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (uint32_t i = 0; i < n; ++i) buffers->in[i] = value(random);
  }

  std::unique_ptr<Buffers> buffers;
};

// Out of place, for every order: the forward transform leaves its input alone,
// gives the packed layout (zero imaginary parts at DC and N/2, bin 1 of a
// cosine) and the inverse returns the input up to rounding.
TEST_F(RealFftTest, OutOfPlaceRoundTripOfEveryOrder) {
  for (int order = RealFft::kMinOrder; order <= RealFft::kMaxOrder; ++order) {
    SCOPED_TRACE(order);
    const RealFftSetup* fft = RealFft::setup(order);
    ASSERT_NE(fft, nullptr);
    const uint32_t n = fft->length();
    fillNoise(n, static_cast<uint32_t>(order));
    std::vector<float> input(buffers->in, buffers->in + n);
    fft->forward(buffers->in, buffers->spectrum);
    ASSERT_EQ(std::memcmp(buffers->in, input.data(), sizeof(float) * n), 0);
    EXPECT_EQ(buffers->spectrum[1], 0.0f);
    EXPECT_EQ(buffers->spectrum[n + 1], 0.0f);
    fft->inverse(buffers->spectrum, buffers->out);
    float worst = 0.0f;
    for (uint32_t i = 0; i < n; ++i) worst = std::fmax(worst, std::fabs(buffers->out[i] - input[i]));
    EXPECT_LT(worst, 1e-5f);
  }
  const RealFftSetup* fft = RealFft::setup(12);
  for (uint32_t i = 0; i < 4096; ++i) buffers->in[i] = static_cast<float>(std::cos(6.283185307179586 * i / 4096.0));
  fft->forward(buffers->in, buffers->spectrum);
  EXPECT_NEAR(buffers->spectrum[2], 2048.0f, 1e-2f);
  EXPECT_NEAR(buffers->spectrum[3], 0.0f, 1e-2f);
  EXPECT_NEAR(buffers->spectrum[4], 0.0f, 1e-2f);
}

// The pair transforms: bins k and N - k of a + i b hold both real signals'
// spectra, and the unscaled inverse returns N times the pairs.
TEST_F(RealFftTest, PairTransformsCarryTwoRealSignals) {
  const RealFftSetup* fft = RealFft::setup(12);
  fillNoise(8192, 13);
  std::vector<float> a(4096);
  std::vector<float> b(4096);
  for (uint32_t i = 0; i < 4096; ++i) {
    a[i] = buffers->in[2 * i];
    b[i] = buffers->in[2 * i + 1];
  }
  std::vector<float> pairs(buffers->in, buffers->in + 8192);
  fft->forwardPair(buffers->in, buffers->spectrum);
  ASSERT_EQ(std::memcmp(buffers->in, pairs.data(), sizeof(float) * 8192), 0);
  std::vector<float> pairSpectrum(buffers->spectrum, buffers->spectrum + 8192);
  std::memcpy(buffers->in, a.data(), sizeof(float) * 4096);
  fft->forward(buffers->in, buffers->out);
  std::vector<float> spectrumA(buffers->out, buffers->out + 4098);
  std::memcpy(buffers->in, b.data(), sizeof(float) * 4096);
  fft->forward(buffers->in, buffers->out);
  std::vector<float> spectrumB(buffers->out, buffers->out + 4098);
  float worst = 0.0f;
  for (uint32_t k = 1; k < 2048; ++k) {
    // Z[k] = A[k] + i B[k]; Z[N - k] = conj(A[k]) + i conj(B[k]).
    const float zr = spectrumA[2 * k] - spectrumB[2 * k + 1];
    const float zi = spectrumA[2 * k + 1] + spectrumB[2 * k];
    const float mr = spectrumA[2 * k] + spectrumB[2 * k + 1];
    const float mi = spectrumB[2 * k] - spectrumA[2 * k + 1];
    worst = std::fmax(worst, std::fabs(pairSpectrum[2 * k] - zr));
    worst = std::fmax(worst, std::fabs(pairSpectrum[2 * k + 1] - zi));
    worst = std::fmax(worst, std::fabs(pairSpectrum[2 * (4096 - k)] - mr));
    worst = std::fmax(worst, std::fabs(pairSpectrum[2 * (4096 - k) + 1] - mi));
  }
  EXPECT_LT(worst, 1e-3f);
  fft->inversePairUnscaled(buffers->spectrum, buffers->out);
  worst = 0.0f;
  for (uint32_t i = 0; i < 8192; ++i) worst = std::fmax(worst, std::fabs(buffers->out[i] / 4096.0f - pairs[i]));
  EXPECT_LT(worst, 1e-5f);
}

// An inverse of a spectrum scaled by 1/N beforehand gives the bits of the
// scaled inverse.
TEST_F(RealFftTest, UnscaledInverseOfAScaledSpectrumGivesTheScaledInverse) {
  const RealFftSetup* fft = RealFft::setup(12);
  fillNoise(4096, 21);
  fft->forward(buffers->in, buffers->spectrum);
  std::vector<float> spectrum(buffers->spectrum, buffers->spectrum + 4098);
  fft->inverse(buffers->spectrum, buffers->out);
  const std::vector<float> scaledAfter(buffers->out, buffers->out + 4096);
  for (uint32_t i = 0; i < 4098; ++i) buffers->spectrum[i] = spectrum[i] * (1.0f / 4096.0f);
  fft->inverseUnscaled(buffers->spectrum, buffers->out);
  EXPECT_EQ(std::memcmp(buffers->out, scaledAfter.data(), sizeof(float) * 4096), 0);
}

// The demodulator's transforms give the same bits whenever the set-ups are
// built: plans never rest on a timing.
TEST_F(RealFftTest, PlansGiveTheSameBitsAfterARebuild) {
  fillNoise(8192, 7);
  // Real transforms of the first 4096 samples, then pair transforms of all 8192.
  const auto transformPair = [&](std::vector<float>& spectrum, std::vector<float>& samples) {
    const RealFftSetup* fft = RealFft::setup(12);
    ASSERT_NE(fft, nullptr);
    fft->forward(buffers->in, buffers->spectrum);
    spectrum.assign(buffers->spectrum, buffers->spectrum + 4098);
    fft->inverse(buffers->spectrum, buffers->out);
    samples.assign(buffers->out, buffers->out + 4096);
    fft->forwardPair(buffers->in, buffers->spectrum);
    spectrum.insert(spectrum.end(), buffers->spectrum, buffers->spectrum + 8192);
    fft->inversePairUnscaled(buffers->spectrum, buffers->out);
    samples.insert(samples.end(), buffers->out, buffers->out + 8192);
  };
  std::vector<float> spectrum;
  std::vector<float> samples;
  transformPair(spectrum, samples);
  RealFft::release();
  ASSERT_TRUE(RealFft::build());
  std::vector<float> spectrumAgain;
  std::vector<float> samplesAgain;
  transformPair(spectrumAgain, samplesAgain);
  EXPECT_EQ(std::memcmp(spectrum.data(), spectrumAgain.data(), sizeof(float) * spectrum.size()), 0);
  EXPECT_EQ(std::memcmp(samples.data(), samplesAgain.data(), sizeof(float) * samples.size()), 0);
}

}  // namespace
