/*
 * Tests the windowed-transform block against a plain DFT in place of a fast one. The tests check
 * the geometry derived from the FFT order, the ramp values, and where the scratch arrays sit
 * inside a caller's aligned workspace block. They also check that process gives the window's sum
 * at the DC bin and leaves later frames untouched.
 */
#include "audio/BlackmanHarris.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

// A plain DFT in the packed layout, for the test's sizes only.
void naiveForward(int32_t order, float* data, void*) noexcept {
  // For example, order 11 gives n = 2048.
  const int n = 1 << order;
  // The input is copied first because the output overwrites data; bins 0 to n/2 are written as
  // re,im pairs, so data must hold n+2 floats.
  std::vector<double> in(data, data + n);
  for (int k = 0; k <= n / 2; ++k) {
    double re = 0.0, im = 0.0;
    for (int t = 0; t < n; ++t) {
      const double a = -2.0 * M_PI * static_cast<double>(k) * t / n;
      re += in[t] * std::cos(a);
      im += in[t] * std::sin(a);
    }
    data[2 * k] = static_cast<float>(re);
    data[2 * k + 1] = static_cast<float>(im);
  }
}

// Owns a zero-filled, 64-byte-aligned scratch block; get() hands it out with no work buffer and
// the naive transform.
struct Workspace {
  Workspace() {
    // The aligned new must be paired with the aligned delete in the destructor.
    block = static_cast<uint8_t*>(::operator new(FftWorkspace::kScratchBlockBytes, std::align_val_t{64}));
    std::fill(block, block + FftWorkspace::kScratchBlockBytes, uint8_t{0});
  }
  ~Workspace() { ::operator delete(block, std::align_val_t{64}); }
  FftWorkspace get() { return {block, nullptr, &naiveForward}; }
  uint8_t* block;
};

TEST(BlackmanHarris, NewBlockHasOrderElevenAndItsRamp) {
  Workspace ws;
  auto block = std::make_unique<BlackmanHarris>(ws.get());
  EXPECT_EQ(block->fftOrder, 11);
  EXPECT_EQ(block->fftSize, 2048);
  EXPECT_EQ(block->taperLength, 1024);
  EXPECT_NEAR(block->ramp[0], 0.0003628f, 1e-7);
  EXPECT_NEAR(block->ramp[512], 0.2269824f, 1e-7);
  EXPECT_NEAR(block->ramp[1023], 0.9999947f, 1e-7);
  // The two scratch arrays sit at fixed offsets inside the caller's block.
  EXPECT_EQ(block->scratchA, reinterpret_cast<float*>(ws.block + 528384));
  EXPECT_EQ(block->scratchB, reinterpret_cast<float*>(ws.block + 790592));
}

TEST(BlackmanHarris, SetFftOrderChangesGeometryOnlyForANewOrder) {
  Workspace ws;
  auto block = std::make_unique<BlackmanHarris>(ws.get());
  block->ramp[5] = 42.0f;
  block->setFftOrder(11);
  // Asking for the current order recomputes nothing, so the marked ramp value survives.
  EXPECT_EQ(block->ramp[5], 42.0f);  // not recomputed
  block->setFftOrder(13);
  EXPECT_EQ(block->fftSize, 8192);
  EXPECT_EQ(block->fftMask, 8191);
  EXPECT_EQ(block->taperLength, 4096);
  EXPECT_EQ(block->blockValues, 8192);
  // For order 13: mask is size minus 1, the taper is half the size, and the ring holds two more
  // values than a block.
  EXPECT_EQ(block->ringValues, 8194);
  EXPECT_NEAR(block->ramp[4095], 1.0f, 1e-5);
  EXPECT_LT(block->ramp[5], 1e-3f);
}

TEST(BlackmanHarris, NullScratchBlockLeavesTheArraysNull) {
  int work = 0;
  FftWorkspace none{nullptr, &work, &naiveForward};
  // A null scratch block leaves both arrays null, while the work buffer is passed through as
  // given.
  auto block = std::make_unique<BlackmanHarris>(none);
  EXPECT_EQ(block->scratchA, nullptr);
  EXPECT_EQ(block->scratchB, nullptr);
  EXPECT_EQ(block->workBuffer, &work);
}

TEST(BlackmanHarris, ProcessGivesTheWindowSumAtDcAndKeepsLaterFrames) {
  Workspace ws;
  auto block = std::make_unique<BlackmanHarris>(ws.get());
  const int n = block->fftSize;
  for (int k = 0; k < 8192; ++k) {
    block->frames[4 * k + 0] = 1.0f;
    block->frames[4 * k + 1] = 7.0f;
    block->frames[4 * k + 2] = 0.0f;
    block->frames[4 * k + 3] = 9.0f;
  }
  double windowSum = 0.0;
  // The window is the ramp and its mirror, so its sum is twice the ramp's sum.
  for (int i = 0; i < block->taperLength; ++i) windowSum += 2.0 * block->ramp[i];
  block->process();
  // With 1 in the first slot of every frame, the DC bin's real part must equal the window sum and
  // its imaginary part must be near 0.
  EXPECT_NEAR(block->frames[0], windowSum, 1e-3);
  EXPECT_NEAR(block->frames[1], 0.0f, 1e-4);
  EXPECT_EQ(block->frames[2], 0.0f);
  EXPECT_EQ(block->frames[3], 0.0f);
  for (int k = n / 2 + 2; k < 8192; ++k) {
    ASSERT_EQ(block->frames[4 * k + 0], 1.0f) << k;
    ASSERT_EQ(block->frames[4 * k + 1], 7.0f) << k;
  }
}

}  // namespace
