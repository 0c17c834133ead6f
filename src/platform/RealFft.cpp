#include "platform/RealFft.h"

#include <fftw3.h>

#include <array>
#include <atomic>
#include <new>

namespace {

std::array<std::atomic<RealFftSetup*>, RealFft::kMaxOrder + 1> setups{};

float* alignedFloats(size_t count) noexcept {
  return static_cast<float*>(::operator new(sizeof(float) * count, std::align_val_t{64}, std::nothrow));
}

void freeFloats(float* p) noexcept { ::operator delete(p, std::align_val_t{64}); }

fftwf_complex* asComplex(float* p) noexcept { return reinterpret_cast<fftwf_complex*>(p); }

}  // namespace

RealFftSetup::RealFftSetup(int order, const Plans& plans) noexcept
    : order_(order), length_(1u << order), scale_(1.0f / static_cast<float>(1u << order)), plans_(plans) {}

void RealFftSetup::forward(float* data) const noexcept {
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plans_.forwardInPlace), data, asComplex(data));
}

void RealFftSetup::inverse(float* data) const noexcept {
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(plans_.inverseInPlace), asComplex(data), data);
  // 1/N is a power of two: the scaling is exact.
  const uint32_t n = length_;
  const float scale = scale_;
  for (uint32_t i = 0; i < n; ++i) data[i] *= scale;
}

void RealFftSetup::forward(const float* in, float* out) const noexcept {
  // An out-of-place real-to-complex plan leaves its input alone.
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plans_.forwardOutOfPlace), const_cast<float*>(in), asComplex(out));
}

void RealFftSetup::inverse(float* spectrum, float* out) const noexcept {
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(plans_.inverseOutOfPlace), asComplex(spectrum), out);
  const uint32_t n = length_;
  const float scale = scale_;
  for (uint32_t i = 0; i < n; ++i) out[i] *= scale;
}

bool RealFft::build() {
  bool complete = true;
  for (int order = kMinOrder; order <= kMaxOrder; ++order) {
    if (setups[order].load() != nullptr) continue;
    const int n = 1 << order;
    // Plans are made on 64-byte aligned scratch buffers laid out like the
    // users' buffers (N + 2 floats), so they may run on any such buffers. The
    // planner's estimate is deterministic: the same input gives the same bits
    // in every run of the program.
    float* a = alignedFloats(n + 2);
    float* b = alignedFloats(n + 2);
    RealFftSetup::Plans plans{};
    if (a != nullptr && b != nullptr) {
      plans.forwardInPlace = fftwf_plan_dft_r2c_1d(n, a, asComplex(a), FFTW_ESTIMATE);
      plans.inverseInPlace = fftwf_plan_dft_c2r_1d(n, asComplex(a), a, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
      plans.forwardOutOfPlace = fftwf_plan_dft_r2c_1d(n, a, asComplex(b), FFTW_ESTIMATE);
      plans.inverseOutOfPlace = fftwf_plan_dft_c2r_1d(n, asComplex(a), b, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    freeFloats(a);
    freeFloats(b);
    RealFftSetup* setup = nullptr;
    if (plans.forwardInPlace != nullptr && plans.inverseInPlace != nullptr && plans.forwardOutOfPlace != nullptr &&
        plans.inverseOutOfPlace != nullptr) {
      setup = new (std::nothrow) RealFftSetup(order, plans);
    }
    if (setup == nullptr) {
      for (void* plan : {plans.forwardInPlace, plans.inverseInPlace, plans.forwardOutOfPlace, plans.inverseOutOfPlace}) {
        if (plan != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(plan));
      }
      complete = false;
      continue;
    }
    setups[order].store(setup);
  }
  return complete;
}

void RealFft::release() {
  for (int order = kMinOrder; order <= kMaxOrder; ++order) {
    RealFftSetup* setup = setups[order].exchange(nullptr);
    if (setup == nullptr) continue;
    for (void* plan : {setup->plans_.forwardInPlace, setup->plans_.inverseInPlace, setup->plans_.forwardOutOfPlace,
                       setup->plans_.inverseOutOfPlace}) {
      fftwf_destroy_plan(static_cast<fftwf_plan>(plan));
    }
    delete setup;
  }
}

const RealFftSetup* RealFft::setup(int order) noexcept {
  if (order < kMinOrder || order > kMaxOrder) return nullptr;
  return setups[order].load();
}
