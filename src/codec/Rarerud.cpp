/*
 * Implements the encoder declared in Rarerud.h. The constructor starts a worker thread that loops
 * on blockReady. For the double encoder, encodeBlock copies the right channel into rightInput and
 * releases blockReady. It then codes the left channel itself, waits on blockDone, and codes the
 * quad channel from the steps both channels left in stepHistory. The float encoder takes
 * codePaired instead and never hands the worker a block. resetState writes the reset slots and
 * rebuilds the rings, predictors and scales from the codes. updateBitBudget rescales both channels
 * after each packet.
 */
#include "codec/Rarerud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/NumericBuildGuard.h"
#include "codec/ChannelSampleCoding.h"
#include "codec/ResetSectionCodes.h"
#include "codec/tables/QuantizerLookup.h"
#include "logging/LogEntry.h"
#include "platform/Thread.h"
#include "settings/TessarynInstanceConfig.h"


// budget and the hand-over buffers start zeroed, and workerRunning starts true, so the worker's
// first loop test passes.
template <typename T, int N>
Rarerud<T, N>::Rarerud(TessarynInstanceConfig* config)
    : Codec<T, N>(config), budget{}, workerRunning(true), rightInput{}, leftIndices{}, rightIndices{},
      workerCount(0), rightEnergy(0.0f), stepHistory{} {
  const int priority = config->encoderSettings.threadPriorities[3].load(std::memory_order_relaxed);
  // The thread starts last, after every member it reads has been initialised in the initialiser
  // list.
  worker = Platform::startThread("enc-worker", priority, config->cpuAffinityMask, [this] { runWorker(); });
}

template <typename T, int N>
Rarerud<T, N>::~Rarerud() {
  // Cleared before the cancels, so a worker woken by a cancel reads false on its next check and
  // returns without coding.
  workerRunning.exchange(false);
  blockReady.cancel();
  blockDone.cancel();
  if (worker.joinable()) worker.join();
}

template <typename T, int N>
void Rarerud<T, N>::runWorker() noexcept {
  TessaLogger::Logger& logger = this->owner->logger;
  logger.log(TessaLogger::kTrace, "Starting encoder worker thread");
  while (workerRunning.load()) {
    blockReady.wait();
    // wait() also returns on a cancel; this check tells a stop from a block. On a stop the worker
    // returns without releasing blockDone.
    if (!workerRunning.load()) return;
    if (workerBlockHook != nullptr) workerBlockHook(*this);
    // encodeBlock has already clamped workerCount; the min keeps rightInput's bound even so.
    const uint32_t n = std::min(workerCount, kMaxBlock);
    this->conditioners[1].conditionBlock(rightInput, n);
    // Reset per block because codeChannel only adds to it.
    rightEnergy = 0.0f;
    codeChannel(1, rightInput, n, rightIndices, rightEnergy);
    blockDone.release(1);
  }
  logger.log(TessaLogger::kTrace, "Rarerud worker thread stopped");
}

template <typename T, int N>
void Rarerud<T, N>::codeChannel(int c, const float* input, uint32_t n, int32_t* indices, float& energy) noexcept {
  ChannelLpc<T>& lpc = this->channelLpc[c];
  ReconstructionRing<T>& ring = budget.template rings<T>()[c];
  ChannelCodingState<T>& state = budget.template states<T>()[c];
  const Quantizer<T, 1>& quantizer = *this->channelQuantizers[c];
  // The mask keeps the stored index within the quantizer's eight tables.
  const QuantizerLevelTable<T>& table = quantizer.tables[state.levelTableIndex & 7];
  const T stepFloor = quantizer.minStep;
  T* steps = stepHistory[c];
  ChannelPipeline<T>& pipeline = pipelines[c];
  // Resetting clears ready, so the first update of each block computes its sums from scratch;
  // pipeline contents never cross a block boundary.
  pipeline = {};
  for (uint32_t i = 0; i < n; ++i) {
    T y;
    // steps[i] receives this sample's step, which codeQuad later reads from stepHistory.
    indices[i] = codeChannelSample(lpc, ring, pipeline, state, table, stepFloor, static_cast<T>(input[i]), steps[i], y);
    if constexpr (sizeof(T) == sizeof(double)) {
      // In the double encoder each term is added in double precision and the total is rounded back
      // to float after every sample.
      energy = static_cast<float>(static_cast<double>(energy) + y * y);
    } else {
      energy = y * y + energy;
    }
  }
}

// Each sample goes left, right, then quad, and the quad uses the two steps of that same sample.
// silent starts at 1 and is cleared by any nonzero quad index, so n = 0 returns 1. Indices go to
// offsets 0, kMaxBlock and 2 * kMaxBlock.
template <typename T, int N>
uint32_t Rarerud<T, N>::codePaired(const float* left, const float* right, const float* quad, uint32_t n,
                                   int32_t* indices, float& energy) noexcept
  requires(sizeof(T) == sizeof(float))
{
  // The explicit instantiation of the double encoder instantiates this member as well with
  // some compilers (clang 14), constraint or not: its body is discarded there.
  if constexpr (sizeof(T) == sizeof(float)) {
    ChannelLpc<float>* lpc = this->channelLpc;
    ReconstructionRing<float>* rings = budget.template rings<float>();
    ChannelCodingState<float>* states = budget.template states<float>();
    const Quantizer<float, 1>& leftQuantizer = *this->channelQuantizers[0];
    const Quantizer<float, 1>& rightQuantizer = *this->channelQuantizers[1];
    const QuantizerLevelTable<float>& leftTable = leftQuantizer.tables[states[0].levelTableIndex & 7];
    const QuantizerLevelTable<float>& rightTable = rightQuantizer.tables[states[1].levelTableIndex & 7];
    const QuantizerLevelTable<float>& quadTable = this->quadQuantizer.tables[states[2].levelTableIndex & 7];
    pipelines[0] = {};
    pipelines[1] = {};
    float leftEnergy = 0.0f;
    float rightEnergy = 0.0f;
    uint32_t silent = 1;
    for (uint32_t i = 0; i < n; ++i) {
      // Both predictors are updated before either sample is coded, so codeUpdatedChannelSample
      // finds them current and does no update of its own.
      predictorUpdatePair(lpc, rings, pipelines);
      float leftStep;
      float rightStep;
      float y;
      indices[i] = codeUpdatedChannelSample(lpc[0], rings[0], states[0], leftTable, leftQuantizer.minStep, left[i],
                                            leftStep, y);
      leftEnergy = y * y + leftEnergy;
      indices[kMaxBlock + i] = codeUpdatedChannelSample(lpc[1], rings[1], states[1], rightTable, rightQuantizer.minStep,
                                                        right[i], rightStep, y);
      rightEnergy = y * y + rightEnergy;
      const int32_t q = codeQuadSample(this->quadLpc, rings[2], states[2], quadTable, leftStep, rightStep, quad[i]);
      indices[2 * kMaxBlock + i] = q;
      if (q != 0) silent = 0;
    }
    // The two channel energies are summed separately and added only once, at the end.
    energy = leftEnergy + rightEnergy;
    return silent;
  } else {
    return 0;
  }
}

// Reads stepHistory[0] and [1], so it may run only after both channels of the block have been
// coded, including the worker's right channel.
template <typename T, int N>
uint32_t Rarerud<T, N>::codeQuad(const float* input, uint32_t n, int32_t* indices) noexcept {
  ReconstructionRing<T>& ring = budget.template rings<T>()[2];
  ChannelCodingState<T>& state = budget.template states<T>()[2];
  const QuantizerLevelTable<T>& table = this->quadQuantizer.tables[state.levelTableIndex & 7];
  uint32_t silent = 1;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t q = codeQuadSample(this->quadLpc, ring, state, table, stepHistory[0][i], stepHistory[1][i],
                                     static_cast<T>(input[i]));
    indices[i] = q;
    if (q != 0) silent = 0;
  }
  return silent;
}

template <typename T, int N>
uint32_t Rarerud<T, N>::encodeBlock(float* samples, int32_t* indices, uint32_t n, float& energy,
                                    uint32_t& coded, EncoderSideTask sideTask) noexcept {
  // Clamped so that n never runs past the 4096-entry arrays.
  n = std::min(n, kMaxBlock);
  float* left = samples;
  const float* right = samples + kMaxBlock;
  const float* quad = samples + 2 * kMaxBlock;

  // The float encoder returns from this branch; the worker code below never runs for it.
  if constexpr (sizeof(T) == sizeof(float)) {
    // Both channels and the quad on this thread; the right channel is conditioned in a copy.
    sideTask();
    this->conditioners[0].conditionBlock(left, n);
    // right is read-only and conditioning works in place, so the right channel is conditioned in
    // rightInput, and the caller's right array is left untouched.
    std::memcpy(rightInput, right, n * sizeof(float));
    this->conditioners[1].conditionBlock(rightInput, n);
    coded = 2 * n;
    return codePaired(left, rightInput, quad, n, indices, energy);
  }

  // Step 1: hand the right channel to the worker.
  std::memcpy(rightInput, right, n * sizeof(float));
  // Written before the release, so the semaphore makes the value visible to the worker.
  workerCount = n;
  blockReady.release(1);
  // The caller's independent work, while the worker wakes up.
  sideTask();

  // Steps 2 and 3: the left channel on this thread meanwhile.
  this->conditioners[0].conditionBlock(left, n);
  float leftEnergy = 0.0f;
  codeChannel(0, left, n, leftIndices, leftEnergy);

  // Steps 4 and 5.
  blockDone.wait();
  // A cancel ends the wait without a finished right channel; the call then returns 1 and leaves
  // energy, coded and indices unwritten.
  if (!workerRunning.load()) return 1;

  // Steps 6 to 8.
  std::memcpy(indices, leftIndices, n * sizeof(int32_t));
  std::memcpy(indices + kMaxBlock, rightIndices, n * sizeof(int32_t));
  // Runs only after blockDone, since it needs the worker's stepHistory[1].
  const uint32_t silent = codeQuad(quad, n, indices + 2 * kMaxBlock);
  energy = leftEnergy + rightEnergy;
  coded = 2 * n;
  return silent;
}

template <typename T, int N>
void Rarerud<T, N>::updateBitBudget(uint64_t durationUs, int32_t bytes, uint32_t sampleCount, float energySum,
                                    uint32_t energyCount) noexcept {
  // The same factor and rms apply to the left and right states; the quad state (index 2) is not
  // changed here.
  const T factor = chargeBitBudget<T>(budget, durationUs, bytes, sampleCount);
  const float rms = budgetRms(energySum, energyCount);
  for (int c = 0; c < 2; ++c) {
    const Quantizer<T, 1>& quantizer = *this->channelQuantizers[c];
    // The lower bound is minStep for the double encoder and minScale for the float one.
    const T lowest = sizeof(T) == sizeof(double) ? quantizer.minStep : quantizer.minScale;
    applyQualityFactor<T>(budget.template states<T>()[c], factor, rms, quantizer.minStep, lowest);
  }
}

template <typename T, int N>
void Rarerud<T, N>::resetState(uint8_t* slots) noexcept {
  constexpr uint32_t kUsed = Traits::kChannelWindow;
  constexpr uint32_t kSent = Traits::kHistorySent;
  TessaLogger::Logger& logger = this->owner->logger;
  logger.log(TessaLogger::kTrace, "Rarerud state reset");

  // Step 2: left and right scales that differ (NaN included) are equalised.
  ChannelCodingState<T>* states = budget.template states<T>();
  const T a = states[0].qualityScale;
  const T b = states[1].qualityScale;
  // The negated test is also true when either value is NaN. For example, a = 1 and b = 3 give v =
  // min(3, 2) = 2, while a = 1 and b = 1.5 give 1.5. All three states, the quad's included, get v.
  if (!(a == b)) {
    const T v = std::min(std::max(a, b), T(2) * std::min(a, b));
    logger.log(TessaLogger::kCritical, "Incorrect quality scale factors: {} {}, setting to {}",
               static_cast<double>(a), static_cast<double>(b), static_cast<double>(v));
    for (int c = 0; c < 3; ++c) states[c].qualityScale = v;
  }

  // Step 3: left and right slots; the encoder continues from what the codes stand for.
  ReconstructionRing<T>* rings = budget.template rings<T>();
  for (int c = 0; c < 2; ++c) {
    ReconstructionRing<T>& ring = rings[c];
    ChannelCodingState<T>& state = states[c];
    ChannelLpc<T>& lpc = this->channelLpc[c];
    uint8_t* slot = slots + kSlotBytes * c;

    for (uint32_t k = 0; k < kSent; ++k) {
      // Takes the newest kSent samples, oldest first. Adding kUsed keeps the unsigned index from
      // wrapping below zero. For example, writePosition 3, kUsed 128 and kSent 4 read entries 127,
      // 0, 1 and 2.
      slot[k] = historyCode(ring.samples[(ring.writePosition + kUsed - kSent + k) % kUsed]);
    }
    for (uint32_t k = kSent; k < 16; ++k) slot[k] = 0; // unused history bytes of the float slot

    // Everything is cleared before the restored history goes back in, so no earlier sample
    // survives that a decoder could not rebuild.
    for (uint32_t k = 0; k < kUsed; ++k) ring.samples[k] = T(0);
    for (uint32_t k = 0; k < kUsed + 32; ++k) lpc.analysis[k] = T(0);
    for (auto& row : lpc.coefficients) {
      for (T& value : row) value = T(0);
    }
    const T scale = static_cast<T>(lpc.historyScale);
    // Each sample becomes the value its code stands for, (code - scale) / scale, not the exact
    // sample it came from.
    for (uint32_t k = 0; k < kSent; ++k) ring.samples[k] = (static_cast<T>(slot[k]) - scale) / scale;
    // The ring now holds exactly the kSent restored samples, and the next push lands after them.
    ring.writePosition = kSent;
    ring.count = kSent;
    if constexpr (sizeof(T) == sizeof(float)) {
      for (double& sum : ring.lagSums) sum = 0.0;
      // The two stored predictions restart from the two newest restored samples.
      ring.lastPrediction = ring.samples[kSent - 1];
      ring.previousPrediction = ring.samples[kSent - 2];
      ring.rebuildSums = false;
    }

    // Encoding each value and decoding it straight back leaves the state holding exactly what the
    // decoder reads from the slot.
    slot[16] = powerCode(state.residualPower);
    state.residualPower = powerForCode<T>(slot[16]);
    slot[17] = scaleCode(state.qualityScale);
    state.qualityScale = scaleForCode<T>(slot[17]);
  }

  // Step 4: the quad history restarts from P zeros on both sides.
  constexpr uint32_t kQuadUsed = Traits::kQuadWindow;
  ReconstructionRing<T>& quadRing = rings[2];
  for (uint32_t k = 0; k < kQuadUsed; ++k) quadRing.samples[k] = T(0);
  // The zeroed entries up to kQuadRestart count as history, so the quad predictor restarts from
  // that many zeros.
  quadRing.writePosition = Traits::kQuadRestart;
  quadRing.count = Traits::kQuadRestart;
  for (uint32_t k = 0; k < kQuadUsed + 32; ++k) this->quadLpc.analysis[k] = T(0);
  for (auto& row : this->quadLpc.coefficients) {
    for (T& value : row) value = T(0);
  }

  // Step 5.
  budget.balanceBits = 0;
}

template <typename T, int N>
uint32_t Rarerud<T, N>::configureFrameBudget(int32_t rateKbps, bool plus, bool vbr, int32_t noiseLevel,
                                             int32_t maxRateKbps, bool mono) noexcept
  requires(sizeof(T) == sizeof(float))
{
  // The explicit instantiations below instantiate this member for the double
  // encoder as well with some compilers (clang 14), constraint or not: the
  // other type's body is discarded here.
  if constexpr (sizeof(T) == sizeof(float)) {
    // Passes the two channel quantizers to the shared budget set-up and returns its escape width.
    return setUpFrameBudget(budget, *this->channelQuantizers[0], *this->channelQuantizers[1], rateKbps, plus, vbr,
                            noiseLevel, maxRateKbps, mono);
  } else {
    return 0;
  }
}

template <typename T, int N>
uint32_t Rarerud<T, N>::configureDoubleBudget(int32_t rateKbps, int32_t streamVersion) noexcept
  requires(sizeof(T) == sizeof(double))
{
  // As above, for the single-precision encoder.
  if constexpr (sizeof(T) == sizeof(double)) {
    return setUpDoubleEncoderBudget(budget, *this->channelQuantizers[0], *this->channelQuantizers[1], rateKbps,
                                    streamVersion);
  } else {
    return 0;
  }
}

// These two are the only instantiations; the header's extern template declarations keep other
// files from making their own.
template class Rarerud<double, 0>;
template class Rarerud<float, 4>;
