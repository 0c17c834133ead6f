#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/DemodulatedFrame.h"
#include "audio/SampleRingBuffer.h"
#include "gps/SmoothedMean.h"
#include "gps/StampAligner.h"
#include "platform/AlignedNew.h"
#include "platform/CountingSemaphore.h"
#include "settings/TessarynInstanceConfig.h"

class StreamEncoderState;
class TRPSender;

// Where the audio side hands demodulated frames to the stream encoder. Owns the
// frame ring, the semaphore that counts its readable frames, the values the
// demodulator publishes for the encoder, the input-rate meter and the
// encode-and-send thread, which runs from construction to destruction whether
// the source is started or not. Abstract: start and stop belong to the concrete
// source. Several megabytes: always created on the heap.
class AudioSource : public AlignedNew<AudioSource> {
 public:
  static constexpr uint32_t kFrameRingCapacity = 192000;
  static constexpr uint32_t kBlockCapacity = 4096;       // frames of the block buffer
  static constexpr uint32_t kNominalBlockFrames = 2040;  // one block at 192 kHz
  static constexpr int32_t kNominalRate = 192000;

  // Watches each complete block on the encode-and-send thread before it is
  // encoded; the frames stay valid until it returns. Unset in the product.
  using BlockHandler = std::function<void(const DemodulatedFrame* block, uint32_t frameCount)>;

  // Starts the encode-and-send thread. sender is kept, not owned, may be null.
  AudioSource(TRPSender* sender, TessarynInstanceConfig* config);
  // Stops the encode-and-send thread and joins it, however long it takes.
  virtual ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  virtual void start() = 0;
  virtual void stop() = 0;

  // Demodulator thread: writes the frames and wakes the encoder. False when the
  // ring overflowed and the input was reset (the caller resets the demodulator).
  bool pushFrames(const DemodulatedFrame* frames, uint32_t count) noexcept;
  // Producer thread: empties the frame ring and the semaphore and asks for a
  // reset section with the next block. Never overlaps a frame-ring read.
  void resetInput() noexcept;

  // Rate meter step of the sound-card callback, before it stamps its own time:
  // lastCallbackTimeNs is the stamp of the previous callback.
  void measureInputRate(uint32_t frameCount, int64_t lastCallbackTimeNs) noexcept;
  // Smoothed input rate in frames per steady-clock second; 0 until measured and
  // while a reseed is pending. Any thread.
  double measuredInputRate() const noexcept;
  // Asks the callback to restart both rate means at its next measurement step.
  void requestRateReseed() noexcept;

  // Frames the encode-and-send thread waits for per block at this input rate.
  uint32_t blockFrames() const noexcept;

  // Replaces the block observer; safe while the thread runs (the observer runs
  // under a lock that only this call shares).
  void setBlockHandler(BlockHandler handler);

  // Encode-and-send thread: publishes min(x / 0.09, 1) as the RDS level of the
  // reset section and x as the instance's raw RDS level.
  void setRdsLevel(float x) noexcept;
  // Encode-and-send thread: clears resetPending and writes the reset section at
  // the start of the payload; returns its length R (0 while no encoder exists).
  int32_t prepareResetPacket() noexcept;
  // Encode-and-send thread: codes the quantised block behind the pilot and RDS
  // bytes; false when the block cannot go out whole.
  bool entropyCodeBlock(uint32_t n, uint32_t resetBytes, uint32_t rdsBytes, bool quadSilent, uint32_t& position,
                        bool& differenceCoded, uint32_t& quadLength, int32_t rateKbps, int32_t version) noexcept;

  TessarynInstanceConfig* const config;
  const int32_t channelRate;  // codec sample rate
  SampleRingBuffer<DemodulatedFrame, kFrameRingCapacity> inputBuffer;
  const uint32_t inputRate;  // frames per second of the ring; never changes
  std::atomic<float> pilotLevel{0.0f};
  std::atomic<uint8_t> soundcardInput{0};  // header flag: 1 for a sound-card source
  std::atomic<float> rdsLevel{0.0f};
  // Phase of the RDS subcarrier against the pilot's third harmonic.
  std::atomic<bool> rdsQuadrature{false};
  CountingSemaphore encodeSemaphore;  // frames written and not yet granted
  std::atomic<bool> resetPending{true};  // the next block starts with a reset section
  TRPSender* const sender;
  std::atomic<bool> running{true};
  std::atomic<bool> encodeLoopExited{false};
  // The encoder side: encoders, reset-section state, buffers, entropy coding
  // and the RDS extractor. Encode-and-send thread only.
  std::unique_ptr<StreamEncoderState> encoderState;
  StampAligner stampAligner;  // encode-and-send thread only (and the destructor after the join)
  // Raised by resetInput; the block step clears the RDS extractor's running
  // state at its next start (acq_rel: the extractor stays on one thread).
  std::atomic<bool> rdsClearRequested{false};
  // Tests only: a payload length to hand to the packet writer in place of the
  // coded one (0: none), and a failed entropy coding.
  std::atomic<uint32_t> testPayloadLength{0};
  std::atomic<bool> testCodingFails{false};

 protected:
  void runEncodeLoop() noexcept;
  // Step 1 of the block step: read n frames, drop a short block, hand on a full one.
  void encodeAndSendBlock(uint32_t n) noexcept;

 private:
  void resetInputLocked() noexcept;
  // Steps 2 to 13 of the block step over the n frames just read.
  void encodeBlockFrames(uint32_t n) noexcept;
  void postLegacyNotice() noexcept;

  // Held by the encode-and-send thread around its grant check and ring read,
  // and by the demodulator thread around a push (write, release or reset), so a
  // reset never meets a read in progress and a grant taken before a reset is
  // never spent on frames written after it. The sound-card callback never takes it.
  std::mutex frameReadMutex;
  uint32_t lastPushedRate = 0;  // demodulator thread only
  uint32_t unsupportedRateLogged = 0;  // encode-and-send thread only

  DemodulatedFrame blockFrames_[kBlockCapacity];  // encode-and-send thread only

  // Rate meter: written by the callback thread only.
  int64_t rateWindowStart;
  uint32_t rateWindowFrames = 0;
  SmoothedMean rateMeanFast;
  SmoothedMean rateMeanSlow;
  std::atomic<double> publishedRate{0.0};    // rateMeanSlow's value after each update
  std::atomic<bool> rateReseedRequested{false};

  std::mutex blockHandlerMutex;
  BlockHandler blockHandler;

  std::thread encodeThread;  // last: started once everything above exists
};
