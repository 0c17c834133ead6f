#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "codec/BitBudget.h"
#include "codec/Codec.h"
#include "codec/EncoderSideTask.h"
#include "codec/PredictorUpdate.h"
#include "platform/AlignedNew.h"
#include "platform/CountingSemaphore.h"

class TessarynInstanceConfig;

// A current encoder: Rarerud<double, 0> codes stream versions 1 and 2, Rarerud<float, 4>
// stream version 3. Per block of the double encoder the calling (encode-and-send) thread codes
// the left channel while the encoder's own worker thread codes the right one; the quad channel
// follows on the calling thread with a step derived from both. The float encoder codes all
// three on the calling thread, sample by sample, with the left and right predictor updates
// paired in the lanes of one vector: its per-sample work is short enough that the two
// hand-overs to the worker cost more than the worker saves, and one core overlaps the two
// channels' dependency chains. Every prediction and step comes from reconstructed samples
// only, and resetState puts the encoder into exactly the state that a decoder rebuilds from
// the reset section.
//
// Threads: construction, destruction, encodeBlock, resetState, the rate set-up and
// updateBitBudget run on one thread (the owner's). The worker touches only the right-channel
// records and the hand-over buffers, between the release of blockReady and the release of
// blockDone; the two semaphores order every access, no other lock is taken. The float
// encoder starts and stops its worker like the double one but hands it no block.
//
// About 420 KB (double) or 245 KB (float) besides the two channel quantizers; allocate with
// new (64-byte aligned through AlignedNew) and hold by a shared pointer. Nothing is allocated
// per block.
template <typename T, int N>
class Rarerud final : public AlignedNew<Rarerud<T, N>>, public Codec<T, N> {
 public:
  using Traits = RarerudTraits<T>;
  static constexpr uint32_t kMaxBlock = 4096;
  static constexpr uint32_t kSlotBytes = 18;

  // Builds the encoder and starts its worker thread ("enc-worker", the fourth thread priority
  // of the settings, the instance's affinity mask when it is not 0). Throws std::bad_alloc
  // (quantizer) or std::system_error (thread); what was built is released.
  explicit Rarerud(TessarynInstanceConfig* config);

  // Stops the worker in any state (clear workerRunning, cancel blockReady, cancel blockDone,
  // join); the semaphores keep a cancel for a later wait, so a worker that has not reached
  // its wait yet ends as well.
  ~Rarerud() override;

  // Codes one block. samples: three float[4096] arrays (left, right, quad), the first n valid;
  // the left array is conditioned in place. indices: three int32[4096] arrays receiving the
  // first n indices of each channel. energy: the reconstructed left plus right energy; coded:
  // 2n. Returns 1 when every quad index is 0 (also for n = 0), else 0. n <= 4096. sideTask
  // runs on this thread before the left channel (double: once the worker has its channel).
  uint32_t encodeBlock(float* samples, int32_t* indices, uint32_t n, float& energy, uint32_t& coded,
                       EncoderSideTask sideTask = {}) noexcept;

  // The rate control after a block's packet was written: bytes without the reset section,
  // sampleCount = 2n (> 0), energySum and energyCount from encodeBlock.
  void updateBitBudget(uint64_t durationUs, int32_t bytes, uint32_t sampleCount, float energySum,
                       uint32_t energyCount) noexcept;

  // The state reset of a reset section: writes the left slot at slots and the right slot 18
  // bytes further on (history codes, power code, scale code) and continues from the values the
  // codes stand for; clears the quad history, the predictors and the bit balance.
  void resetState(uint8_t* slots) noexcept;

  // Rate set-up of the float encoder at a reset section (after resetState); returns the
  // escape width log2 N of the left channel's table.
  uint32_t configureFrameBudget(int32_t rateKbps, bool plus, bool vbr, int32_t noiseLevel, int32_t maxRateKbps,
                                bool mono) noexcept
    requires(sizeof(T) == sizeof(float));

  // Rate set-up of the double encoder at a reset section; returns the escape width (7 ... 10).
  uint32_t configureDoubleBudget(int32_t rateKbps, int32_t streamVersion) noexcept
    requires(sizeof(T) == sizeof(double));

  // The worker thread body.
  void runWorker() noexcept;

  // Test hook, set before the block is handed over: run by the worker each time it has taken
  // a block and found no stop, before it codes the block.
  void (*workerBlockHook)(Rarerud&) = nullptr;

  BitBudget budget;
  CountingSemaphore blockReady; // released once per block by encodeBlock
  CountingSemaphore blockDone;  // released once per block by the worker
  std::atomic<bool> workerRunning; // seq_cst: cleared before the cancels that wake the worker
  alignas(64) float rightInput[kMaxBlock]; // the right channel, conditioned (double: by the worker)
  int32_t leftIndices[kMaxBlock];
  int32_t rightIndices[kMaxBlock];
  uint32_t workerCount;
  float rightEnergy;
  alignas(64) T stepHistory[2][kMaxBlock];
  ChannelPipeline<T> pipelines[2]; // left (calling thread), right (worker); within a block only
  std::thread worker;

 private:
  // The per-sample coding of a left (c = 0) or right (c = 1) channel over n samples, which the
  // caller has already conditioned; adds each squared reconstruction to energy.
  void codeChannel(int c, const float* input, uint32_t n, int32_t* indices, float& energy) noexcept;
  // The single-precision encoder's block: left, right and quad sample by sample on the calling
  // thread, the two channels' predictor updates paired (predictorUpdatePair). Returns 1 when
  // every quad index is 0.
  uint32_t codePaired(const float* left, const float* right, const float* quad, uint32_t n, int32_t* indices,
                      float& energy) noexcept
    requires(sizeof(T) == sizeof(float));
  uint32_t codeQuad(const float* input, uint32_t n, int32_t* indices) noexcept;
};

extern template class Rarerud<double, 0>;
extern template class Rarerud<float, 4>;
