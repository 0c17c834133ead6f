#include "platform/RealFft.h"

#include <fftw3.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::array<std::atomic<RealFftSetup*>, RealFft::kMaxOrder + 1> setups{};

}  // namespace

RealFftSetup::RealFftSetup(int order, void* forwardPlan, void* inversePlan) noexcept
    : order_(order),
      length_(1u << order),
      scale_(1.0f / static_cast<float>(1u << order)),
      forwardPlan_(forwardPlan),
      inversePlan_(inversePlan) {}

void RealFftSetup::forward(float* data) const noexcept {
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan_), data,
                        reinterpret_cast<fftwf_complex*>(data));
}

void RealFftSetup::inverse(float* data) const noexcept {
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan_), reinterpret_cast<fftwf_complex*>(data),
                        data);
  // 1/N is a power of two: the scaling is exact.
  const uint32_t n = length_;
  const float scale = scale_;
  for (uint32_t i = 0; i < n; ++i) data[i] *= scale;
}

bool RealFft::build() {
  bool complete = true;
  for (int order = kMinOrder; order <= kMaxOrder; ++order) {
    if (setups[order].load() != nullptr) continue;
    const int n = 1 << order;
    // Plans are made on a 64-byte aligned scratch buffer laid out like the
    // users' buffers (in place, N + 2 floats), so they may run on any such buffer.
    float* scratch = static_cast<float*>(::operator new(sizeof(float) * (n + 2 + 16), std::align_val_t{64},
                                                         std::nothrow));
    if (scratch == nullptr) {
      complete = false;
      continue;
    }
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, scratch, reinterpret_cast<fftwf_complex*>(scratch),
                                               FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(scratch), scratch,
                                               FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    ::operator delete(scratch, std::align_val_t{64});
    if (forward == nullptr || inverse == nullptr) {
      if (forward != nullptr) fftwf_destroy_plan(forward);
      if (inverse != nullptr) fftwf_destroy_plan(inverse);
      complete = false;
      continue;
    }
    setups[order].store(new (std::nothrow) RealFftSetup(order, forward, inverse));
    if (setups[order].load() == nullptr) {
      fftwf_destroy_plan(forward);
      fftwf_destroy_plan(inverse);
      complete = false;
    }
  }
  return complete;
}

void RealFft::release() {
  for (int order = kMinOrder; order <= kMaxOrder; ++order) {
    RealFftSetup* setup = setups[order].exchange(nullptr);
    if (setup == nullptr) continue;
    fftwf_destroy_plan(static_cast<fftwf_plan>(setup->forwardPlan_));
    fftwf_destroy_plan(static_cast<fftwf_plan>(setup->inversePlan_));
    delete setup;
  }
}

const RealFftSetup* RealFft::setup(int order) noexcept {
  if (order < kMinOrder || order > kMaxOrder) return nullptr;
  return setups[order].load();
}
