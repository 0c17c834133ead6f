#include "codec/PredictorUpdate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codec/NumericBuildGuard.h"
#include "platform/VectorExtension.h"

namespace {

// 16-byte vectors; every operator acts on each lane with the rounding of the scalar operation.
using FloatLanes4 = float __attribute__((vector_size(16)));
using IntLanes4 = int32_t __attribute__((vector_size(16)));

// Window fill: window[W - n + i] = the i-th of the n newest samples (oldest first), the
// entries before them zero. The ring is copied in its two contiguous runs.
template <typename T, int W, int M>
void fillWindow(LpcState<T, W, M>& lpc, const ReconstructionRing<T>& ring, uint32_t n) noexcept {
  T* window = lpc.window();
  const uint32_t start = W - n;
  for (uint32_t i = 0; i < start; ++i) window[i] = T(0);
  const uint32_t position = (ring.writePosition + W - n) % W;
  const uint32_t run = std::min<uint32_t>(n, W - position);
  std::memcpy(window + start, ring.samples + position, run * sizeof(T));
  std::memcpy(window + start + run, ring.samples, (n - run) * sizeof(T));
}

// The newest sample of a full ring of N, tapered, stored as the last window entry of a
// pipelined update and returned.
template <typename T, int N>
[[gnu::always_inline]] inline T placeNewest(T* window, const ReconstructionRing<T>& ring, T taper) noexcept {
  const T newest = ring.samples[(ring.writePosition + N - 1) % N] * taper;
  window[N - 1] = newest;
  return newest;
}

// The lag sums r[k] += window[i] * window[i - k], k = 0 ... P, i ascending, in vectors of
// VectorBytes. Lane l of group g carries lag k = gL + L - 1 - l, so its lagged operand
// window[i - k] is element l of the L contiguous entries from window + i - gL - L + 1: one
// load serves the group. Each lane adds exactly the terms of its scalar sum in the same
// order; at i < P the lanes of the lags k > i are left as they are (a select, not a product
// with the zeros before the window), and their loads reach at most P entries before the
// window, into the zero prefix.
template <typename T, int P, int VectorBytes>
struct LagLanes {
  typedef T Lanes __attribute__((vector_size(VectorBytes)));
  using Index = std::conditional_t<sizeof(T) == sizeof(double), int64_t, int32_t>;
  typedef Index IndexLanes __attribute__((vector_size(VectorBytes)));
  static constexpr int kLanes = VectorBytes / static_cast<int>(sizeof(T));
  static constexpr int kGroups = (P + 1) / kLanes;
  static_assert((P + 1) % kLanes == 0 && P < LpcState<T, 1, 1>::kPrefix);

  static constexpr int lagOf(int g, int l) noexcept { return g * kLanes + kLanes - 1 - l; }

  [[gnu::always_inline]] void clear() noexcept {
    for (Lanes& lanes : acc) lanes = Lanes{};
  }

  // Adds the terms of i = begin ... end - 1.
  [[gnu::always_inline]] void run(const T* window, int begin, int end) noexcept {
    int i = begin;
    for (; i < end && i < P; ++i) {
      Lanes wi;
      IndexLanes reached;
      IndexLanes lag[kGroups];
      for (int l = 0; l < kLanes; ++l) {
        wi[l] = window[i];
        reached[l] = i;
        for (int g = 0; g < kGroups; ++g) lag[g][l] = lagOf(g, l);
      }
#pragma GCC unroll 8
      for (int g = 0; g < kGroups; ++g) {
        Lanes x;
        std::memcpy(&x, window + i - g * kLanes - (kLanes - 1), sizeof x);
        acc[g] = lag[g] <= reached ? acc[g] + wi * x : acc[g];
      }
    }
    for (; i < end; ++i) add(window, i);
  }

  // Adds the term of i to every lane, whatever its lag (P entries before the window at most).
  [[gnu::always_inline]] void add(const T* window, int i) noexcept {
    Lanes wi;
    for (int l = 0; l < kLanes; ++l) wi[l] = window[i];
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
      Lanes x;
      std::memcpy(&x, window + i - g * kLanes - (kLanes - 1), sizeof x);
      acc[g] = acc[g] + wi * x;
    }
  }

  [[gnu::always_inline]] void store(T* r) const noexcept {
    for (int g = 0; g < kGroups; ++g) {
      for (int l = 0; l < kLanes; ++l) r[lagOf(g, l)] = acc[g][l];
    }
  }

  Lanes acc[kGroups];
};

// r[k] = sum over i = k ... N-1 of window[i] * window[i - k], k = 0 ... P, each lag from +0.0
// in ascending i; the lags are interleaved (i outer), which keeps every lag's order and lets
// them run as independent vector lanes. Entries before `first` are exact zeros whose products
// would leave every sum at +0.0, so the loop starts there.
template <typename T, int N, int P, int VectorBytes>
[[gnu::always_inline]] inline void lagSums(const T* window, uint32_t first, T* r) noexcept {
  LagLanes<T, P, VectorBytes> lanes;
  lanes.clear();
  lanes.run(window, static_cast<int>(first), N);
  lanes.store(r);
}

// The recursion of levinsonDurbin over values V (T, or vectors of T whose lanes run
// independent recursions, each exactly the scalar one): r[0 .. M] in; store(m, j, value) is
// called once for every coefficient a[m][j] of rows 1 ... M. between(m) is called at the start
// of step m = 1 ... M: independent work placed there overlaps the recursion's dependency chain.
template <int M, typename V, typename Between, typename Store>
[[gnu::always_inline]] inline void levinsonRecursion(const V* r, V floor, V one, Between&& between,
                                                     Store&& store) noexcept {
  // Row m - 1 is kept in registers (the loops unroll completely), and the sum of the next
  // step, sum over j = 1 ... m of a[m][j] * r[m + 1 - j] from +0.0 in ascending j, is added
  // up while row m is formed: the same terms in the same order as reading row m back from
  // lpc.coefficients, without the reload of values just stored.
  V row[M + 1] = {};
  V error = r[0];
  V sum = {};
#pragma GCC unroll 16
  for (int m = 1; m <= M; ++m) {
    between(m);
    const V divisor = error < floor ? floor : error; // std::max(error, floor), lane by lane
    const V reflection = (r[m] - sum) * (one / divisor);
    V next[M + 1];
    V nextSum = {};
#pragma GCC unroll 16
    for (int j = 1; j < m; ++j) {
      next[j] = row[j] - reflection * row[m - j];
      store(m, j, next[j]);
      if (m < M) nextSum = nextSum + next[j] * r[m + 1 - j];
    }
    next[m] = reflection;
    store(m, m, reflection);
    if (m < M) nextSum = nextSum + reflection * r[1];
#pragma GCC unroll 16
    for (int j = 1; j <= m; ++j) row[j] = next[j];
    sum = nextSum;
    error = (one - reflection * reflection) * error;
  }
}

// The recursion on one predictor: rows 1 ... M of lpc.coefficients.
template <typename T, int W, int M, typename Between>
[[gnu::always_inline]] inline void levinsonSteps(LpcState<T, W, M>& lpc, const T* r, T floor,
                                                 Between&& between) noexcept {
  levinsonRecursion<M>(r, floor, T(1), between, [&](int m, int j, T value) { lpc.coefficients[m][j] = value; });
}

constexpr int kChannelWindow = RarerudTraits<double>::kChannelWindow;
constexpr int kChannelOrder = RarerudTraits<double>::kChannelOrder;

// Steps 1 to 5 of the double-precision channel update: the tapered window in lpc, its lag
// sums in r.
template <int VectorBytes>
[[gnu::always_inline]] inline void channelAutocorrelation(ChannelLpc<double>& lpc,
                                                          const ReconstructionRing<double>& ring,
                                                          double* r) noexcept {
  constexpr int kN = kChannelWindow;

  // Steps 1 and 3: the n newest samples, aligned to the end of the window.
  const uint32_t n = std::min<uint32_t>(ring.count, kN);
  fillWindow(lpc, ring, n);

  // Step 4: rising half from the first sample, then falling half over the last 16 entries.
  double* window = lpc.window();
  const int taperLength = static_cast<int>(std::min<uint32_t>(16, n / 2));
  const double* row = lpc.taper[taperLength];
  for (int i = 0; i < 16; ++i) window[kN - n + i] = window[kN - n + i] * row[i];
  for (int i = 0; i < 16; ++i) window[kN - 16 + i] = window[kN - 16 + i] * row[16 + i];

  // Step 5: r[k] = sum over i = k ... N-1 of window[i] * window[i - k], each lag from +0.0 in
  // ascending i, interleaved (i outer). Entries before the first sample are exact zeros whose
  // products leave every sum at +0.0, so the loop may start there.
  lagSums<double, kN, kChannelOrder, VectorBytes>(window, kN - n, r);
}

// The pipelined update (see DoubleUpdatePipeline). The next window is the ring's newest 127
// samples (the oldest of this window drops out), tapered as step 4 does with length 16; its
// newest entry, the sample this update's predictor is for, is tapered and added last.
template <int VectorBytes>
[[gnu::always_inline]] inline void pipelinedChannelUpdate(ChannelLpc<double>& lpc,
                                                          const ReconstructionRing<double>& ring,
                                                          DoubleUpdatePipeline& pipeline) noexcept {
  constexpr int kN = kChannelWindow;
  constexpr int kP = kChannelOrder;
  const double* row = lpc.taper[16];
  double* next = pipeline.window();
  double r[kP + 1];
  if (pipeline.ready) {
    // The terms of i = N - 1, the last of every sum.
    const double newest = placeNewest<double, kN>(next, ring, row[31]);
    for (int k = 0; k <= kP; ++k) r[k] = pipeline.sums[k] + newest * next[kN - 1 - k];
  } else {
    channelAutocorrelation<VectorBytes>(lpc, ring, r);
  }

  // The next update sees a full window when this one sees at least N - 1 samples.
  pipeline.ready = ring.count >= static_cast<uint32_t>(kN - 1);
  if (!pipeline.ready) {
    levinsonSteps(lpc, r, RarerudTraits<double>::kRecursionFloor, [](int) {});
    return;
  }
  // The ring from writePosition + 1 on, in its two contiguous runs.
  const uint32_t position = ring.writePosition + 1 == kN ? 0 : ring.writePosition + 1;
  const uint32_t run = std::min<uint32_t>(kN - 1, kN - position);
  std::memcpy(next, ring.samples + position, run * sizeof(double));
  std::memcpy(next + run, ring.samples, (kN - 1 - run) * sizeof(double));
  for (int i = 0; i < 16; ++i) next[i] = next[i] * row[i];
  for (int i = kN - 16; i < kN - 1; ++i) next[i] = next[i] * row[16 + i - (kN - 16)];
  LagLanes<double, kP, VectorBytes> lanes;
  lanes.clear();
  levinsonSteps(lpc, r, RarerudTraits<double>::kRecursionFloor,
                [&](int m) { lanes.run(next, (m - 1) * (kN - 1) / kP, m * (kN - 1) / kP); });
  lanes.store(pipeline.sums);
}

// Both channel updates on the baseline and, where the processor has them, on 32-byte
// vectors; all give the same bits (the same lane operations, no contraction).
void channelUpdateBaseline(ChannelLpc<double>& lpc, const ReconstructionRing<double>& ring) noexcept {
  double r[kChannelOrder + 1];
  channelAutocorrelation<16>(lpc, ring, r);
  levinsonSteps(lpc, r, RarerudTraits<double>::kRecursionFloor, [](int) {});
}
__attribute__((target("avx2"))) void channelUpdateAvx2(ChannelLpc<double>& lpc,
                                                       const ReconstructionRing<double>& ring) noexcept {
  double r[kChannelOrder + 1];
  channelAutocorrelation<32>(lpc, ring, r);
  levinsonSteps(lpc, r, RarerudTraits<double>::kRecursionFloor, [](int) {});
}
void pipelinedUpdateBaseline(ChannelLpc<double>& lpc, const ReconstructionRing<double>& ring,
                             DoubleUpdatePipeline& pipeline) noexcept {
  pipelinedChannelUpdate<16>(lpc, ring, pipeline);
}
__attribute__((target("avx2"))) void pipelinedUpdateAvx2(ChannelLpc<double>& lpc,
                                                         const ReconstructionRing<double>& ring,
                                                         DoubleUpdatePipeline& pipeline) noexcept {
  pipelinedChannelUpdate<32>(lpc, ring, pipeline);
}

// Of three forms of one routine (64-byte, 32-byte vector extensions, baseline), the widest
// that the processor runs.
template <typename Routine>
Routine widestSupported(Routine avx512, Routine avx2, Routine baseline) noexcept {
  switch (Platform::widestVectorExtension()) {
    case Platform::VectorExtension::kAvx512vl:
      return avx512;
    case Platform::VectorExtension::kAvx2:
      return avx2;
    default:
      return baseline;
  }
}
using ChannelUpdate = void (*)(ChannelLpc<double>&, const ReconstructionRing<double>&) noexcept;
using PipelinedUpdate = void (*)(ChannelLpc<double>&, const ReconstructionRing<double>&,
                                 DoubleUpdatePipeline&) noexcept;
const ChannelUpdate channelUpdate = Platform::hasAvx2Vectors() ? channelUpdateAvx2 : channelUpdateBaseline;
const PipelinedUpdate pipelinedUpdate = Platform::hasAvx2Vectors() ? pipelinedUpdateAvx2 : pipelinedUpdateBaseline;

} // namespace

template <typename T, int W, int M>
void levinsonDurbin(LpcState<T, W, M>& lpc, const T* r, T floor) noexcept {
  levinsonSteps(lpc, r, floor, [](int) {});
}

void updatePredictor(ChannelLpc<double>& lpc, const ReconstructionRing<double>& ring) noexcept {
  channelUpdate(lpc, ring);
}

void updatePredictor(ChannelLpc<double>& lpc, const ReconstructionRing<double>& ring,
                     DoubleUpdatePipeline& pipeline) noexcept {
  pipelinedUpdate(lpc, ring, pipeline);
}

namespace {

constexpr int kFloatWindow = RarerudTraits<float>::kChannelWindow;
constexpr int kFloatOrder = RarerudTraits<float>::kChannelOrder;
constexpr int kMiddleEnd = 307;   // last index of the middle sums
constexpr int kTailStart = 308;
constexpr int kHeadRefill = 21;   // entries 0 ... 20
constexpr int kTailRefill = 296;  // entries 296 ... 319

// A full window's entries that the sliding update reads: window[i] = samples[(start + i) mod
// N] for i = 0 ... 20 and 296 ... 319, the eight at either end tapered (step 4) as they are
// stored.
[[gnu::always_inline]] inline void refillWindowEnds(float* window, const ReconstructionRing<float>& ring,
                                                    uint32_t start, const float* row) noexcept {
  constexpr int kN = kFloatWindow;
  static_assert(kHeadRefill >= 8 && kTailRefill <= kN - 8);
  const auto copyRun = [&](int first, int count) {
    const uint32_t position = (start + static_cast<uint32_t>(first)) % kN;
    const int run = std::min<int>(count, kN - static_cast<int>(position));
    for (int i = 0; i < run; ++i) window[first + i] = ring.samples[position + i];
    for (int i = run; i < count; ++i) window[first + i] = ring.samples[i - run];
  };
  copyRun(0, kHeadRefill);
  copyRun(kTailRefill, kN - kTailRefill);
  for (int i = 0; i < 8; ++i) window[i] = window[i] * row[i];
  for (int i = kN - 8; i < kN; ++i) window[i] = window[i] * row[24 + i - (kN - 8)];
}

constexpr int middleStartOf(int k) noexcept { return 12 + 4 * (k / 4); }

// The head sums (j = k ... 11 + 4(k / 4)) and the tail sums over j = 308 ... TailEnd - 1 of a
// full window. The sums of four neighbouring lags k = 4g ... 4g + 3 (which share the middle
// start 12 + 4g) run as the lanes of one vector, lane l carrying lag 4g + 3 - l, so that its
// lagged operand window[j - 4g - 3 + l] is element l of one contiguous load: every lane adds
// window[j] * window[j - k] in ascending j from +0.0, exactly its scalar sum. A lag's head
// starts at j = k, so the first three steps of a group add to the lanes already started only.
template <int TailEnd>
[[gnu::always_inline]] inline void headAndTailSums(const float* window, float* heads, float* tails) noexcept {
  constexpr int kP = kFloatOrder;
  constexpr int kGroups = (kP + 1) / 4;
  static_assert((kP + 1) % 4 == 0 && kTailStart - 3 - kP >= 0);
  // j outer, so that each window[j] is broadcast once for every group that adds it; each group
  // still adds its terms in ascending j.
  constexpr int kHeadEnd = middleStartOf(kP);
  FloatLanes4 head[kGroups] = {};
#pragma GCC unroll 32
  for (int j = 0; j < kHeadEnd; ++j) {
    const FloatLanes4 wj = {window[j], window[j], window[j], window[j]};
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
      const int base = 4 * g;
      if (j < base || j >= middleStartOf(base)) continue;
      FloatLanes4 lagged;
      std::memcpy(&lagged, window + j - base - 3, sizeof lagged);
      if (j - base < 3) {
        // Lanes l >= 3 - (j - base) add their term; the others keep their value (a select:
        // their loads reach up to three entries before the window, into the zero prefix, and
        // are not used).
        const IntLanes4 started = IntLanes4{0, 1, 2, 3} >= 3 - (j - base);
        head[g] = started ? head[g] + wj * lagged : head[g];
      } else {
        head[g] = head[g] + wj * lagged;
      }
    }
  }
  FloatLanes4 tail[kGroups] = {};
#pragma GCC unroll 16
  for (int j = kTailStart; j < TailEnd; ++j) {
    const FloatLanes4 wj = {window[j], window[j], window[j], window[j]};
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
      FloatLanes4 lagged;
      std::memcpy(&lagged, window + j - 4 * g - 3, sizeof lagged);
      tail[g] = tail[g] + wj * lagged;
    }
  }
  for (int g = 0; g < kGroups; ++g) {
    for (int l = 0; l < 4; ++l) {
      heads[4 * g + 3 - l] = head[g][l];
      tails[4 * g + 3 - l] = tail[g][l];
    }
  }
}

// What the middle sum of lag k gains when the window slides on by one sample.
[[gnu::always_inline]] inline float middleChange(const float* window, int k) noexcept {
  const float entering = window[kTailStart] * window[kTailStart - k];
  const float leaving = window[middleStartOf(k)] * window[middleStartOf(k) - k];
  return entering - leaving;
}

// Steps 1 to 5 of the single-precision channel update, r out.
void floatAutocorrelation(ChannelLpc<float>& lpc, ReconstructionRing<float>& ring, float* r) noexcept {
  constexpr int kN = kFloatWindow;
  constexpr int kP = kFloatOrder;

  // Steps 1 to 3.
  const uint32_t n = std::min<uint32_t>(ring.count, kN);
  ring.rebuildSums = ring.rebuildSums || n < static_cast<uint32_t>(kN);
  float* window = lpc.window();
  const float* row = lpc.taper[8];
  if (ring.rebuildSums) {
    fillWindow(lpc, ring, n);
    // Step 4: taper length 8; with fewer than 16 samples the halves overlap.
    for (int i = 0; i < 8; ++i) window[kN - n + i] = window[kN - n + i] * row[i];
    for (int i = 0; i < 8; ++i) window[kN - 8 + i] = window[kN - 8 + i] * row[24 + i];
  } else {
    refillWindowEnds(window, ring, ring.writePosition, row);
  }

  // Step 5.
  if (n < static_cast<uint32_t>(kN)) {
    lagSums<float, kN, kP, 16>(window, kN - n, r);
    return;
  }
  float heads[kP + 1];
  float tails[kP + 1];
  headAndTailSums<kN>(window, heads, tails);
  for (int k = 0; k <= kP; ++k) {
    double middle;
    if (ring.rebuildSums) {
      float sum = 0.0f;
      for (int j = middleStartOf(k); j <= kMiddleEnd; ++j) sum = sum + window[j] * window[j - k];
      middle = static_cast<double>(sum);
    } else {
      middle = ring.lagSums[k];
    }
    r[k] = (static_cast<float>(middle) + heads[k]) + tails[k];
    // The middle sums of the window one sample later.
    ring.lagSums[k] = middle + static_cast<double>(middleChange(window, k));
  }
  ring.rebuildSums = false;
}

} // namespace

void predictorUpdate(ChannelLpc<float>& lpc, ReconstructionRing<float>& ring) noexcept {
  float r[kFloatOrder + 1];
  floatAutocorrelation(lpc, ring, r);
  // Step 6.
  levinsonDurbin(lpc, r, RarerudTraits<float>::kRecursionFloor);
}

namespace {

// The first half of a ready pipelined update: r from the carried sums and the newest sample,
// and the ring's middle sums moved on to the next window.
[[gnu::always_inline]] inline void pipelinedLagSums(ChannelLpc<float>& lpc, ReconstructionRing<float>& ring,
                                                    FloatUpdatePipeline& pipeline, float* r) noexcept {
  constexpr int kN = kFloatWindow;
  // The terms of j = N - 1, the last of every tail sum, then as floatAutocorrelation. The
  // newest entry's own term (k = 0) takes it from the register, not back from the store.
  const float newest = placeNewest<float, kN>(pipeline.window(), ring, lpc.taper[8][31]);
  for (int k = 0; k <= kFloatOrder; ++k) {
    const float lagged = k == 0 ? newest : pipeline.window()[kN - 1 - k];
    const float tail = pipeline.tails[k] + newest * lagged;
    const double middle = ring.lagSums[k];
    r[k] = (static_cast<float>(middle) + pipeline.heads[k]) + tail;
    ring.lagSums[k] = middle + static_cast<double>(pipeline.middleChanges[k]);
  }
}

// The next window of a ready pipeline but its newest entry (the sample the current predictor
// is for): its head and tail sums and the change of its middle sums.
[[gnu::always_inline]] inline void prepareNextWindow(const ChannelLpc<float>& lpc,
                                                     const ReconstructionRing<float>& ring,
                                                     FloatUpdatePipeline& pipeline) noexcept {
  constexpr int kN = kFloatWindow;
  float* next = pipeline.window();
  refillWindowEnds(next, ring, ring.writePosition + 1 == kN ? 0 : ring.writePosition + 1, lpc.taper[8]);
  headAndTailSums<kN - 1>(next, pipeline.heads, pipeline.tails);
  for (int k = 0; k <= kFloatOrder; ++k) pipeline.middleChanges[k] = middleChange(next, k);
}

} // namespace

void predictorUpdate(ChannelLpc<float>& lpc, ReconstructionRing<float>& ring, FloatUpdatePipeline& pipeline) noexcept {
  float r[kFloatOrder + 1];
  if (pipeline.ready) {
    pipelinedLagSums(lpc, ring, pipeline, r);
  } else {
    floatAutocorrelation(lpc, ring, r);
  }

  // A full window now (the running sums hold) means a full window next.
  pipeline.ready = !ring.rebuildSums;
  if (!pipeline.ready) {
    levinsonDurbin(lpc, r, RarerudTraits<float>::kRecursionFloor);
    return;
  }
  levinsonSteps(lpc, r, RarerudTraits<float>::kRecursionFloor, [&](int m) {
    if (m == 1) prepareNextWindow(lpc, ring, pipeline);
  });
}

namespace {

// The paired update, compiled for the baseline and, where the processor has them, for the
// 32-byte and 64-byte vector extensions (three-operand forms, twice the vector registers):
// the same operations on the same values give the same bits on all.
using PrepareNext = void (*)(const ChannelLpc<float>&, const ReconstructionRing<float>&, FloatUpdatePipeline&) noexcept;

template <PrepareNext prepareNext>
[[gnu::always_inline]] inline void pairedUpdate(ChannelLpc<float>* lpc, ReconstructionRing<float>* rings,
                                                FloatUpdatePipeline* pipelines) noexcept {
  if (!pipelines[0].ready || !pipelines[1].ready) {
    for (int c = 0; c < 2; ++c) predictorUpdate(lpc[c], rings[c], pipelines[c]);
    return;
  }
  // Both ready: the running sums hold, and hold for the next update (only pushes come between).
  constexpr int kM = kFloatOrder;
  float r[2][kM + 1];
  pipelinedLagSums(lpc[0], rings[0], pipelines[0], r[0]);
  pipelinedLagSums(lpc[1], rings[1], pipelines[1], r[1]);

  // The recursion with lane c carrying channel c (lanes 2 and 3 carry copies that are not
  // stored).
  const float floor = RarerudTraits<float>::kRecursionFloor;
  FloatLanes4 lagSums[kM + 1];
  for (int k = 0; k <= kM; ++k) lagSums[k] = FloatLanes4{r[0][k], r[1][k], r[0][k], r[1][k]};
  levinsonRecursion<kM>(
      lagSums, FloatLanes4{floor, floor, floor, floor}, FloatLanes4{1.0f, 1.0f, 1.0f, 1.0f},
      [&](int m) {
        if (m == 1) prepareNext(lpc[0], rings[0], pipelines[0]);
        if (m == 2) prepareNext(lpc[1], rings[1], pipelines[1]);
      },
      [&](int m, int j, FloatLanes4 value) {
        lpc[0].coefficients[m][j] = value[0];
        lpc[1].coefficients[m][j] = value[1];
      });
}

// The next-window work stays a call of its own: inlined into the recursion it crowds the
// registers of the dependency chain.
[[gnu::noinline]] void prepareNextBaseline(const ChannelLpc<float>& lpc, const ReconstructionRing<float>& ring,
                                           FloatUpdatePipeline& pipeline) noexcept {
  prepareNextWindow(lpc, ring, pipeline);
}
[[gnu::noinline]] __attribute__((target("avx2"))) void prepareNextAvx2(const ChannelLpc<float>& lpc,
                                                                       const ReconstructionRing<float>& ring,
                                                                       FloatUpdatePipeline& pipeline) noexcept {
  prepareNextWindow(lpc, ring, pipeline);
}
[[gnu::noinline]] __attribute__((target("avx512f,avx512vl"))) void prepareNextAvx512(
    const ChannelLpc<float>& lpc, const ReconstructionRing<float>& ring, FloatUpdatePipeline& pipeline) noexcept {
  prepareNextWindow(lpc, ring, pipeline);
}

void pairedUpdateBaseline(ChannelLpc<float>* lpc, ReconstructionRing<float>* rings,
                          FloatUpdatePipeline* pipelines) noexcept {
  pairedUpdate<prepareNextBaseline>(lpc, rings, pipelines);
}
__attribute__((target("avx2"))) void pairedUpdateAvx2(ChannelLpc<float>* lpc, ReconstructionRing<float>* rings,
                                                      FloatUpdatePipeline* pipelines) noexcept {
  pairedUpdate<prepareNextAvx2>(lpc, rings, pipelines);
}
__attribute__((target("avx512f,avx512vl"))) void pairedUpdateAvx512(ChannelLpc<float>* lpc,
                                                                    ReconstructionRing<float>* rings,
                                                                    FloatUpdatePipeline* pipelines) noexcept {
  pairedUpdate<prepareNextAvx512>(lpc, rings, pipelines);
}

using PairedUpdate = void (*)(ChannelLpc<float>*, ReconstructionRing<float>*, FloatUpdatePipeline*) noexcept;
const PairedUpdate pairedUpdateOfThisProcessor =
    widestSupported<PairedUpdate>(pairedUpdateAvx512, pairedUpdateAvx2, pairedUpdateBaseline);

} // namespace

void predictorUpdatePair(ChannelLpc<float>* lpc, ReconstructionRing<float>* rings,
                         FloatUpdatePipeline* pipelines) noexcept {
  pairedUpdateOfThisProcessor(lpc, rings, pipelines);
}

void predictorUpdatePairBaseline(ChannelLpc<float>* lpc, ReconstructionRing<float>* rings,
                                 FloatUpdatePipeline* pipelines) noexcept {
  pairedUpdateBaseline(lpc, rings, pipelines);
}

namespace {

template <typename T, int VectorBytes>
[[gnu::always_inline]] inline void quadUpdate(QuadLpc<T>& lpc, const ReconstructionRing<T>& ring) noexcept {
  constexpr int kW = RarerudTraits<T>::kQuadWindow;
  constexpr int kM = RarerudTraits<T>::kQuadOrder;
  constexpr bool kDouble = sizeof(T) == sizeof(double);
  constexpr int kTaperLength = kDouble ? 16 : 4;

  // Steps 1 and 2.
  const uint32_t c = std::min<uint32_t>(ring.count, kW);
  fillWindow(lpc, ring, c);
  T* b = lpc.window();

  // Step 3: the leading taper may reach the spare entries behind the window.
  int taperRow = 4;
  if constexpr (kDouble) taperRow = (c >= 6 && c <= 21) ? 3 + static_cast<int>((c - 6) / 2) : 11;
  const T* row = lpc.taper[taperRow];
  for (int j = 0; j < kTaperLength; ++j) b[kW - c + j] = b[kW - c + j] * row[j];
  for (int j = 0; j < kTaperLength; ++j) b[kW - kTaperLength + j] = b[kW - kTaperLength + j] * row[32 - kTaperLength + j];

  // Step 4: partial sums by position parity (double) or position modulo 4 (float), each in
  // ascending i over the whole window (the zero prefix supplies negative positions).
  T a[kM + 1];
  if constexpr (kDouble) {
    // The even and the odd positions each in the lanes of lags 0 ... 7 (6 and 7 unused).
    LagLanes<T, 7, VectorBytes> even;
    LagLanes<T, 7, VectorBytes> odd;
    even.clear();
    odd.clear();
#pragma GCC unroll 4
    for (int i = 0; i < kW; i += 2) {
      even.add(b, i);
      odd.add(b, i + 1);
    }
    T evenSums[8];
    T oddSums[8];
    even.store(evenSums);
    odd.store(oddSums);
    for (int k = 0; k <= kM; ++k) a[k] = evenSums[k] + oddSums[k];
  } else {
    // Lane p of one 16-byte vector adds the terms of the positions i = p mod 4, one at a time
    // in ascending i, exactly as scalars would.
    static_assert(kW % 4 == 0);
    for (int k = 0; k <= kM; ++k) {
      FloatLanes4 part = {};
      for (int i = 0; i < kW; i += 4) {
        FloatLanes4 x;
        FloatLanes4 lagged;
        std::memcpy(&x, b + i, sizeof x);
        std::memcpy(&lagged, b + i - k, sizeof lagged);
        part = part + x * lagged;
      }
      a[k] = ((part[0] + part[1]) + part[2]) + part[3];
    }
  }

  // Step 5.
  levinsonSteps(lpc, a, RarerudTraits<T>::kRecursionFloor, [](int) {});
}

void quadUpdateBaseline(QuadLpc<double>& lpc, const ReconstructionRing<double>& ring) noexcept {
  quadUpdate<double, 16>(lpc, ring);
}
__attribute__((target("avx2"))) void quadUpdateAvx2(QuadLpc<double>& lpc,
                                                    const ReconstructionRing<double>& ring) noexcept {
  quadUpdate<double, 32>(lpc, ring);
}
using QuadUpdate = void (*)(QuadLpc<double>&, const ReconstructionRing<double>&) noexcept;
const QuadUpdate doubleQuadUpdate = Platform::hasAvx2Vectors() ? quadUpdateAvx2 : quadUpdateBaseline;

// The single-precision quad update keeps 16-byte vectors; the wider extensions bring their
// three-operand forms and registers only.
void floatQuadUpdateBaseline(QuadLpc<float>& lpc, const ReconstructionRing<float>& ring) noexcept {
  quadUpdate<float, 16>(lpc, ring);
}
__attribute__((target("avx2"))) void floatQuadUpdateAvx2(QuadLpc<float>& lpc,
                                                         const ReconstructionRing<float>& ring) noexcept {
  quadUpdate<float, 16>(lpc, ring);
}
__attribute__((target("avx512f,avx512vl"))) void floatQuadUpdateAvx512(QuadLpc<float>& lpc,
                                                                       const ReconstructionRing<float>& ring) noexcept {
  quadUpdate<float, 16>(lpc, ring);
}
using FloatQuadUpdate = void (*)(QuadLpc<float>&, const ReconstructionRing<float>&) noexcept;
const FloatQuadUpdate floatQuadUpdate =
    widestSupported<FloatQuadUpdate>(floatQuadUpdateAvx512, floatQuadUpdateAvx2, floatQuadUpdateBaseline);

} // namespace

template <typename T>
void updateQuadPredictor(QuadLpc<T>& lpc, const ReconstructionRing<T>& ring) noexcept {
  if constexpr (sizeof(T) == sizeof(double)) {
    doubleQuadUpdate(lpc, ring);
  } else {
    floatQuadUpdate(lpc, ring);
  }
}

void updateQuadPredictorBaseline(QuadLpc<float>& lpc, const ReconstructionRing<float>& ring) noexcept {
  floatQuadUpdateBaseline(lpc, ring);
}

template void updateQuadPredictor<double>(QuadLpc<double>&, const ReconstructionRing<double>&) noexcept;
template void updateQuadPredictor<float>(QuadLpc<float>&, const ReconstructionRing<float>&) noexcept;
template void levinsonDurbin<double, 128, 15>(ChannelLpc<double>&, const double*, double) noexcept;
template void levinsonDurbin<float, 320, 11>(ChannelLpc<float>&, const float*, float) noexcept;
template void levinsonDurbin<double, 64, 5>(QuadLpc<double>&, const double*, double) noexcept;
template void levinsonDurbin<float, 32, 3>(QuadLpc<float>&, const float*, float) noexcept;
