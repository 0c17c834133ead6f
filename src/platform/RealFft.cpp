#include "platform/RealFft.h"

#include <fftw3.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::array<std::atomic<RealFftSetup*>, RealFft::kMaxOrder + 1> setups{};

float* alignedFloats(size_t count) noexcept {
  return static_cast<float*>(::operator new(sizeof(float) * count, std::align_val_t{64}, std::nothrow));
}

void freeFloats(float* p) noexcept { ::operator delete(p, std::align_val_t{64}); }

fftwf_complex* asComplex(float* p) noexcept { return reinterpret_cast<fftwf_complex*>(p); }

// The demodulator runs order-12 out-of-place transforms in every hop, real
// ones and pair ones in both directions. For them the planner's estimate picks
// plans 10 to 40 % slower than the ones its exhaustive search finds on an
// x86-64 processor with AVX; those plans are kept here as planner wisdom. The
// library takes a recording only where it applies (this library build on a
// processor with AVX) and the estimate holds elsewhere. Either way the choice
// rests on the library and the processor alone, never on a timing, so the
// same input gives the same bits in every run. Each plan's recording is
// imported on its own: merged, the entries of one would steer the sub-plans
// of another.
constexpr int kRecordedOrder = 12;
constexpr char kRecordedForwardWisdom[] = R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t2fv_32_avx 0 #x11048 #x11048 #x0 #xa5af12be #x8ea95383 #xcd10c847 #xe6812dfa)
  (fftwf_codelet_r2cfII_2 2 #x11048 #x11048 #x0 #x762c26e8 #xabff79e3 #x3a063506 #x18c57a3c)
  (fftwf_codelet_r2cf_2 2 #x11048 #x11048 #x0 #xfe444ab2 #x3f245c61 #x5e91f2fc #xe780a02d)
  (fftwf_codelet_n2fv_64_avx 0 #x11048 #x11048 #x0 #xb8f48902 #x3e3cffd5 #x0902e318 #xff82254a)
  (fftwf_codelet_hc2cfdftv_2_sse2 0 #x11048 #x11048 #x0 #x42ead677 #x86451fba #xaefc212f #xfe3ad2af)
))";
constexpr char kRecordedInverseWisdom[] = R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_n2bv_64_avx 0 #x10048 #x10048 #x0 #x6c447a57 #x88d0c094 #x74220cbd #xa4af46b7)
  (fftwf_codelet_r2cb_2 2 #x10048 #x10048 #x0 #xf6dad419 #xb3f2ed7c #x4d3ef187 #x7a0d85d4)
  (fftwf_codelet_hc2cbdftv_2_sse2 0 #x10048 #x10048 #x0 #x35391f4d #x4848fdd9 #x0d135c52 #x15138e60)
  (fftwf_codelet_t2bv_32_avx 0 #x10048 #x10048 #x0 #x889f271b #xfc322bc3 #x77dab9f2 #x358ba725)
  (fftwf_codelet_r2cbIII_2 2 #x10048 #x10048 #x0 #x53014ae3 #x5bebcd21 #xb7222d08 #xcb21e60a)
))";
constexpr char kRecordedForwardPairWisdom[] = R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t1fv_64_avx 0 #x11048 #x11048 #x0 #x21c528b9 #x63c201bc #xa3c09b11 #xc2b338e6)
  (fftwf_codelet_n2fv_64_avx 0 #x11048 #x11048 #x0 #x27df1dad #x2c21af60 #x212f0751 #x93d6078b)
))";
constexpr char kRecordedInversePairWisdom[] = R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t2bv_16_avx 0 #x10048 #x10048 #x0 #xf58c6fa4 #x8d6f5cc5 #x1fc61141 #x3b27908b)
  (fftwf_codelet_t2bv_16_avx 0 #x10048 #x10048 #x0 #xb9da9e1a #xb5ad84a3 #xd98a6c23 #x906c1255)
  (fftwf_codelet_n2bv_16_avx 0 #x10048 #x10048 #x0 #xca0a1a82 #xd1492027 #x553bfb9e #xd67346b3)
  (fftwf_dft_vrank_geq1_register 0 #x10048 #x10048 #x0 #x680be90f #x796fde8f #x60df7e8c #x4c9728c8)
))";

// The plan makePlan gives with a recording as the planner's only wisdom, or
// nullptr where the library does not take it. The planner's own wisdom is set
// aside meanwhile and put back afterwards, so no other plan sees the recording.
template <typename MakePlan>
fftwf_plan recordedPlan(const char* wisdom, MakePlan makePlan) noexcept {
  char* kept = fftwf_export_wisdom_to_string();
  fftwf_forget_wisdom();
  fftwf_plan plan = nullptr;
  if (fftwf_import_wisdom_from_string(wisdom) != 0) plan = makePlan(FFTW_ESTIMATE | FFTW_WISDOM_ONLY);
  fftwf_forget_wisdom();
  if (kept != nullptr) {
    fftwf_import_wisdom_from_string(kept);
    std::free(kept);
  }
  return plan;
}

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

void RealFftSetup::inverseUnscaled(float* spectrum, float* out) const noexcept {
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(plans_.inverseOutOfPlace), asComplex(spectrum), out);
}

void RealFftSetup::forwardPair(const float* in, float* out) const noexcept {
  // An out-of-place complex plan leaves its input alone.
  fftwf_execute_dft(static_cast<fftwf_plan>(plans_.forwardPair), asComplex(const_cast<float*>(in)), asComplex(out));
}

void RealFftSetup::inversePairUnscaled(float* spectrum, float* out) const noexcept {
  fftwf_execute_dft(static_cast<fftwf_plan>(plans_.inversePair), asComplex(spectrum), asComplex(out));
}

bool RealFft::build() {
  bool complete = true;
  for (int order = kMinOrder; order <= kMaxOrder; ++order) {
    if (setups[order].load() != nullptr) continue;
    const int n = 1 << order;
    // Plans are made on 64-byte aligned scratch buffers laid out like the
    // users' buffers (N + 2 floats, 2N for the pairs), so they may run on any
    // such buffers. The
    // planner's estimate and the recordings are deterministic: the same input
    // gives the same bits in every run of the program.
    float* a = alignedFloats(2 * n + 2);
    float* b = alignedFloats(2 * n + 2);
    RealFftSetup::Plans plans{};
    if (a != nullptr && b != nullptr) {
      plans.forwardInPlace = fftwf_plan_dft_r2c_1d(n, a, asComplex(a), FFTW_ESTIMATE);
      plans.inverseInPlace = fftwf_plan_dft_c2r_1d(n, asComplex(a), a, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
      const auto forwardOutOfPlace = [&](unsigned flags) { return fftwf_plan_dft_r2c_1d(n, a, asComplex(b), flags); };
      const auto inverseOutOfPlace = [&](unsigned flags) {
        return fftwf_plan_dft_c2r_1d(n, asComplex(a), b, flags | FFTW_DESTROY_INPUT);
      };
      const auto forwardPair = [&](unsigned flags) {
        return fftwf_plan_dft_1d(n, asComplex(a), asComplex(b), FFTW_FORWARD, flags);
      };
      const auto inversePair = [&](unsigned flags) {
        return fftwf_plan_dft_1d(n, asComplex(a), asComplex(b), FFTW_BACKWARD, flags | FFTW_DESTROY_INPUT);
      };
      if (order == kRecordedOrder) {
        plans.forwardOutOfPlace = recordedPlan(kRecordedForwardWisdom, forwardOutOfPlace);
        plans.inverseOutOfPlace = recordedPlan(kRecordedInverseWisdom, inverseOutOfPlace);
        plans.forwardPair = recordedPlan(kRecordedForwardPairWisdom, forwardPair);
        plans.inversePair = recordedPlan(kRecordedInversePairWisdom, inversePair);
      }
      if (plans.forwardOutOfPlace == nullptr) plans.forwardOutOfPlace = forwardOutOfPlace(FFTW_ESTIMATE);
      if (plans.inverseOutOfPlace == nullptr) plans.inverseOutOfPlace = inverseOutOfPlace(FFTW_ESTIMATE);
      if (plans.forwardPair == nullptr) plans.forwardPair = forwardPair(FFTW_ESTIMATE);
      if (plans.inversePair == nullptr) plans.inversePair = inversePair(FFTW_ESTIMATE);
    }
    freeFloats(a);
    freeFloats(b);
    RealFftSetup* setup = nullptr;
    if (plans.forwardInPlace != nullptr && plans.inverseInPlace != nullptr && plans.forwardOutOfPlace != nullptr &&
        plans.inverseOutOfPlace != nullptr && plans.forwardPair != nullptr && plans.inversePair != nullptr) {
      setup = new (std::nothrow) RealFftSetup(order, plans);
    }
    if (setup == nullptr) {
      for (void* plan : {plans.forwardInPlace, plans.inverseInPlace, plans.forwardOutOfPlace, plans.inverseOutOfPlace,
                         plans.forwardPair, plans.inversePair}) {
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
                       setup->plans_.inverseOutOfPlace, setup->plans_.forwardPair, setup->plans_.inversePair}) {
      fftwf_destroy_plan(static_cast<fftwf_plan>(plan));
    }
    delete setup;
  }
}

const RealFftSetup* RealFft::setup(int order) noexcept {
  if (order < kMinOrder || order > kMaxOrder) return nullptr;
  return setups[order].load();
}
