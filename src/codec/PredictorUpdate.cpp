#include "codec/PredictorUpdate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codec/NumericBuildGuard.h"

namespace {

// 16-byte vectors; every operator acts on each lane with the rounding of the scalar operation.
using DoubleLanes2 = double __attribute__((vector_size(16)));
using FloatLanes4 = float __attribute__((vector_size(16)));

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

// The lag loop of lagSumsInterleaved from i = start on, every lag k = 0 ... P, in vectors of
// VectorBytes: lane l of group g adds window[i] * window[i - gL - l] in ascending i, exactly
// the scalar sum of its lag. reversed[j] == window[N - 1 - j].
template <typename T, int N, int P, int VectorBytes>
[[gnu::always_inline]] inline void lagLoop(const T* window, const T* reversed, int start, T* sums) noexcept {
  typedef T Lanes __attribute__((vector_size(VectorBytes)));
  constexpr int kLanes = VectorBytes / static_cast<int>(sizeof(T));
  constexpr int kGroups = (P + 1) / kLanes;
  static_assert((P + 1) % kLanes == 0);
  Lanes acc[kGroups];
  std::memcpy(acc, sums, sizeof acc);
  for (int i = start; i < N; ++i) {
    Lanes wi;
    for (int l = 0; l < kLanes; ++l) wi[l] = window[i];
    const T* lagged = reversed + (N - 1 - i); // lagged[k] == window[i - k]
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
      Lanes x;
      std::memcpy(&x, lagged + g * kLanes, sizeof x);
      acc[g] = acc[g] + wi * x;
    }
  }
  std::memcpy(sums, acc, sizeof acc);
}

// The double-precision channel update's lag loop (16 lags) on the baseline and, where the
// processor has them, on 32-byte vectors; both give the same bits (the same lane operations,
// no contraction).
void channelLagLoopBaseline(const double* window, const double* reversed, int start, double* sums) noexcept {
  lagLoop<double, RarerudTraits<double>::kChannelWindow, RarerudTraits<double>::kChannelOrder, 16>(window, reversed,
                                                                                                  start, sums);
}
__attribute__((target("avx2"))) void channelLagLoopAvx2(const double* window, const double* reversed, int start,
                                                        double* sums) noexcept {
  lagLoop<double, RarerudTraits<double>::kChannelWindow, RarerudTraits<double>::kChannelOrder, 32>(window, reversed,
                                                                                                  start, sums);
}
using ChannelLagLoop = void (*)(const double*, const double*, int, double*) noexcept;
const ChannelLagLoop channelLagLoop = [] {
  __builtin_cpu_init(); // this initialiser may run before the run-time library's own
  return __builtin_cpu_supports("avx2") ? channelLagLoopAvx2 : channelLagLoopBaseline;
}();

// r[k] = sum over i = k ... N-1 of window[i] * window[i - k], k = 0 ... P, each lag from +0.0
// in ascending i; the lags are interleaved (i outer), which keeps every lag's order and lets
// the lag loop run as independent vector lanes. The window is read reversed from a copy so
// that the lagged operands of one i are contiguous. Entries before `first` are exact zeros
// whose products would leave every sum at +0.0, so the loop starts there.
template <typename T, int N, int P>
void lagSumsInterleaved(const T* window, uint32_t first, T (&r)[P + 1]) noexcept {
  for (T& value : r) value = T(0);
  alignas(64) T reversed[N];
  for (int j = 0; j < N; ++j) reversed[j] = window[N - 1 - j];
  int i = static_cast<int>(first);
  for (; i < P; ++i) {
    for (int k = 0; k <= i; ++k) r[k] = r[k] + window[i] * window[i - k];
  }
  if constexpr (std::is_same_v<T, double> && N == RarerudTraits<double>::kChannelWindow &&
                P == RarerudTraits<double>::kChannelOrder) {
    channelLagLoop(window, reversed, i, r);
  } else {
    lagLoop<T, N, P, 16>(window, reversed, i, r);
  }
}

} // namespace

template <typename T, int W, int M>
void levinsonDurbin(LpcState<T, W, M>& lpc, const T* r, T floor) noexcept {
  // Row m - 1 is kept in registers (the loops unroll completely), and the sum of the next
  // step, sum over j = 1 ... m of a[m][j] * r[m + 1 - j] from +0.0 in ascending j, is added
  // up while row m is formed: the same terms in the same order as reading row m back from
  // lpc.coefficients, without the reload of values just stored.
  T row[M + 1] = {};
  T error = r[0];
  T sum = T(0);
#pragma GCC unroll 16
  for (int m = 1; m <= M; ++m) {
    const T reflection = (r[m] - sum) * (T(1) / std::max(error, floor));
    T next[M + 1];
    T nextSum = T(0);
#pragma GCC unroll 16
    for (int j = 1; j < m; ++j) {
      next[j] = row[j] - reflection * row[m - j];
      lpc.coefficients[m][j] = next[j];
      if (m < M) nextSum = nextSum + next[j] * r[m + 1 - j];
    }
    next[m] = reflection;
    lpc.coefficients[m][m] = reflection;
    if (m < M) nextSum = nextSum + reflection * r[1];
#pragma GCC unroll 16
    for (int j = 1; j <= m; ++j) row[j] = next[j];
    sum = nextSum;
    error = (T(1) - reflection * reflection) * error;
  }
}

void updatePredictor(ChannelLpc<double>& lpc, const ReconstructionRing<double>& ring) noexcept {
  constexpr int kN = RarerudTraits<double>::kChannelWindow;
  constexpr int kP = RarerudTraits<double>::kChannelOrder;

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
  double r[kP + 1];
  lagSumsInterleaved<double, kN, kP>(window, kN - n, r);

  // Step 6.
  levinsonDurbin(lpc, r, RarerudTraits<double>::kRecursionFloor);
}

void predictorUpdate(ChannelLpc<float>& lpc, ReconstructionRing<float>& ring) noexcept {
  constexpr int kN = RarerudTraits<float>::kChannelWindow;
  constexpr int kP = RarerudTraits<float>::kChannelOrder;
  constexpr int kMiddleEnd = 307;   // last index of the middle sums
  constexpr int kTailStart = 308;
  constexpr int kHeadRefill = 21;   // entries 0 ... 20
  constexpr int kTailRefill = 296;  // entries 296 ... 319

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
    // Full window: window[i] = samples[(writePosition + i) mod N]; only the entries that this
    // update reads are refilled, the eight at either end tapered (step 4) as they are stored.
    static_assert(kHeadRefill >= 8 && kTailRefill <= kN - 8);
    uint32_t position = ring.writePosition;
    for (int i = 0; i < kHeadRefill; ++i) {
      const float sample = ring.samples[position];
      window[i] = i < 8 ? sample * row[i] : sample;
      position = position + 1 == kN ? 0 : position + 1;
    }
    position = (ring.writePosition + kTailRefill) % kN;
    for (int i = kTailRefill; i < kN; ++i) {
      const float sample = ring.samples[position];
      window[i] = i >= kN - 8 ? sample * row[24 + i - (kN - 8)] : sample;
      position = position + 1 == kN ? 0 : position + 1;
    }
  }

  // Step 5.
  float r[kP + 1];
  if (n < static_cast<uint32_t>(kN)) {
    lagSumsInterleaved<float, kN, kP>(window, kN - n, r);
  } else {
    // The head and tail sums of four neighbouring lags k = 4g ... 4g + 3 (which share the
    // middle start 12 + 4g) run as the lanes of one vector: lane l adds window[j] *
    // window[j - 4g - l] in ascending j from +0.0, exactly its scalar sum. A lag's head
    // starts at j = k, so the first three steps of a group add to the lanes already
    // started only.
    static_assert((kP + 1) % 4 == 0 && kTailStart - 3 - kP >= 0);
    float heads[kP + 1];
    float tails[kP + 1];
    for (int base = 0; base <= kP; base += 4) {
      const int middleStart = 12 + base;
      FloatLanes4 head = {};
      for (int t = 0; t < 3; ++t) {
        const int j = base + t;
        for (int l = 0; l <= t; ++l) head[l] = head[l] + window[j] * window[j - base - l];
      }
      for (int j = base + 3; j < middleStart; ++j) {
        const FloatLanes4 lagged = {window[j - base], window[j - base - 1], window[j - base - 2], window[j - base - 3]};
        head = head + FloatLanes4{window[j], window[j], window[j], window[j]} * lagged;
      }
      FloatLanes4 tail = {};
      for (int j = kTailStart; j < kN; ++j) {
        const FloatLanes4 lagged = {window[j - base], window[j - base - 1], window[j - base - 2], window[j - base - 3]};
        tail = tail + FloatLanes4{window[j], window[j], window[j], window[j]} * lagged;
      }
      for (int l = 0; l < 4; ++l) {
        heads[base + l] = head[l];
        tails[base + l] = tail[l];
      }
    }
    for (int k = 0; k <= kP; ++k) {
      const int middleStart = 12 + 4 * (k / 4);
      double middle;
      if (ring.rebuildSums) {
        float sum = 0.0f;
        for (int j = middleStart; j <= kMiddleEnd; ++j) sum = sum + window[j] * window[j - k];
        middle = static_cast<double>(sum);
      } else {
        middle = ring.lagSums[k];
      }
      r[k] = (static_cast<float>(middle) + heads[k]) + tails[k];
      // The middle sums of the window one sample later.
      const float entering = window[kTailStart] * window[kTailStart - k];
      const float leaving = window[middleStart] * window[middleStart - k];
      ring.lagSums[k] = middle + static_cast<double>(entering - leaving);
    }
    ring.rebuildSums = false;
  }

  // Step 6.
  levinsonDurbin(lpc, r, RarerudTraits<float>::kRecursionFloor);
}

template <typename T>
void updateQuadPredictor(QuadLpc<T>& lpc, const ReconstructionRing<T>& ring) noexcept {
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
  // The partial sums are the lanes of one 16-byte vector: lane p adds the terms of the
  // positions i = p mod kParts, one at a time in ascending i, exactly as scalars would.
  constexpr int kParts = kDouble ? 2 : 4;
  using Parts = std::conditional_t<kDouble, DoubleLanes2, FloatLanes4>;
  static_assert(sizeof(Parts) == kParts * sizeof(T) && kW % kParts == 0);
  T a[kM + 1];
  for (int k = 0; k <= kM; ++k) {
    Parts part = {};
    for (int i = 0; i < kW; i += kParts) {
      Parts x;
      Parts lagged;
      std::memcpy(&x, b + i, sizeof x);
      std::memcpy(&lagged, b + i - k, sizeof lagged);
      part = part + x * lagged;
    }
    T sum = part[0];
    for (int p = 1; p < kParts; ++p) sum = sum + part[p];
    a[k] = sum;
  }

  // Step 5.
  levinsonDurbin(lpc, a, RarerudTraits<T>::kRecursionFloor);
}

template void updateQuadPredictor<double>(QuadLpc<double>&, const ReconstructionRing<double>&) noexcept;
template void updateQuadPredictor<float>(QuadLpc<float>&, const ReconstructionRing<float>&) noexcept;
template void levinsonDurbin<double, 128, 15>(ChannelLpc<double>&, const double*, double) noexcept;
template void levinsonDurbin<float, 320, 11>(ChannelLpc<float>&, const float*, float) noexcept;
template void levinsonDurbin<double, 64, 5>(QuadLpc<double>&, const double*, double) noexcept;
template void levinsonDurbin<float, 32, 3>(QuadLpc<float>&, const float*, float) noexcept;
