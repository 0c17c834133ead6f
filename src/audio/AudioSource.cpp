/*
 * Buffers demodulated frames and encodes them in blocks on its own thread. pushFrames writes
 * frames into inputBuffer and releases one semaphore count per frame; the encode thread waits for
 * a block's worth of counts, reads the block under frameReadMutex, passes it to an optional block
 * handler, then encodes it. A reset clears buffer and semaphore together and raises flags for
 * other readers. measureInputRate feeds per-second frame counts into a fast and a slow mean,
 * reseeded on request. The destructor stops and joins the thread before freeing the encoders.
 */
#include "audio/AudioSource.h"

#include <chrono>

#include "audio/AudioClock.h"
#include "codec/LegacyEncoder.h"
#include "codec/StreamEncoderState.h"
#include "logging/LogEntry.h"
#include "platform/Thread.h"

namespace {
constexpr const char* kLegacyNotice =
    "You're using a legacy Tessaryn stream format. Update all encoders and decoders and then switch to the new "
    "format for improved audio quality and codec behavior.";
}

AudioSource::AudioSource(TRPSender* packetWriter, TessarynInstanceConfig* configuration)
    : config(configuration),
      channelRate(configuration->encoderSettings.bandRate.load(std::memory_order_relaxed)),
      inputBuffer("AudioSource.inputBuffer", configuration),
      inputRate(static_cast<uint32_t>(configuration->encoderSettings.sampleRate.load(std::memory_order_relaxed))),
      sender(packetWriter),
      encoderState(std::make_unique<StreamEncoderState>(*configuration)),
      stampAligner(configuration),
      rateWindowStart(AudioClock::nowNs()) {
  // Both means are harmonic; the fast one starts seeded at the nominal rate, the slow one starts
  // empty and is fed only from the fast one, smoothing it ten times more slowly.
  rateMeanFast.harmonic = true;
  rateMeanFast.gain = 0.001;
  rateMeanFast.decay = 1.0 - 0.001;
  rateMeanFast.seed(static_cast<double>(inputRate), 10);
  rateMeanSlow.harmonic = true;
  rateMeanSlow.gain = 0.0001;
  rateMeanSlow.decay = 1.0 - 0.0001;
  rateMeanSlow.empty(0);

  if (config->encoderSettings.streamVersion.load(std::memory_order_relaxed) < 2) postLegacyNotice();

  EncoderSettings& settings = config->encoderSettings;
  // Started last, once every member the loop reads is built.
  encodeThread = Platform::startThread("Encode and send", settings.threadPriorities[3].load(std::memory_order_relaxed),
                                       config->cpuAffinityMask, [this] { runEncodeLoop(); });
}

AudioSource::~AudioSource() {
  running.store(false);
  // Sticky: a thread that tested `running` just before the store and waits just
  // after still returns from its wait.
  encodeSemaphore.cancel();
  // Up to 200 × 10 ms = 2000 ms of polling, the figure the warning reports.
  for (int i = 0; i < 200 && !encodeLoopExited.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!encodeLoopExited.load()) {
    config->logger.log(TessaLogger::kWarning, "Encode thread has not stopped after 2000 ms; waiting for it");
  }
  // Never free the source under a running thread.
  if (encodeThread.joinable()) encodeThread.join();
  if (stampAligner.isStarted()) stampAligner.stop();
  // The encoders go legacy first, then float, then double.
  encoderState->legacyEncoder.reset();
  encoderState->floatEncoder.reset();
  encoderState->doubleEncoder.reset();
}

void AudioSource::postLegacyNotice() noexcept {
  config->messages.post(0, 0, "{}", kLegacyNotice);
  config->logger.log(TessaLogger::kInfo, "{}", kLegacyNotice);
}

uint32_t AudioSource::blockFrames() const noexcept {
  // The product is taken in 64 bits so a high rate cannot wrap before the division; the result is
  // clamped to 1..kBlockCapacity.
  const uint64_t need = static_cast<uint64_t>(inputRate) * kNominalBlockFrames / kNominalRate;
  // The block buffer bounds a block; a zero block would spin the thread.
  if (need == 0) return 1;
  return need > kBlockCapacity ? kBlockCapacity : static_cast<uint32_t>(need);
}

bool AudioSource::pushFrames(const DemodulatedFrame* frames, uint32_t count) noexcept {
  std::lock_guard lock(frameReadMutex);
  // A rate change flushes the buffer, so frames of two rates never share a block.
  if (inputRate != lastPushedRate) {
    lastPushedRate = inputRate;
    resetInputLocked();
  }
  const uint32_t written = inputBuffer.write(frames, count);
  // On a partial write the frames are dropped and no counts released, keeping the semaphore equal
  // to the emptied buffer.
  if (written < count) {
    config->logger.log(TessaLogger::kError, "Input buffer full, resetting buffers in audiosource");
    resetInputLocked();
    return false;
  }
  encodeSemaphore.release(static_cast<int>(count));
  return true;
}

void AudioSource::resetInput() noexcept {
  std::lock_guard lock(frameReadMutex);
  resetInputLocked();
}

void AudioSource::resetInputLocked() noexcept {
  inputBuffer.clear();
  rdsClearRequested.store(true, std::memory_order_release);
  // Cleared together with the buffer so the count keeps matching the frames held.
  encodeSemaphore.reset();
  resetPending.store(true);
}

void AudioSource::runEncodeLoop() noexcept {
  while (running.load()) {
    // Recomputed each pass, so a new inputRate changes the block size on the next wait.
    const uint32_t need = blockFrames();
    encodeSemaphore.wait(static_cast<int>(need));
    if (!running.load()) break;
    encodeAndSendBlock(need);
  }
  encodeLoopExited.store(true);
}

void AudioSource::encodeAndSendBlock(uint32_t n) noexcept {
  uint32_t got = 0;
  uint64_t left = 0;
  {
    std::lock_guard lock(frameReadMutex);
    // With no push in progress the ring holds exactly the frames counted by the
    // semaphore plus the n just granted. When a reset came between the grant and
    // this lock the grant is void: the ring's frames are all still counted.
    const uint64_t fill = inputBuffer.available();
    const uint64_t counted = static_cast<uint64_t>(encodeSemaphore.count());
    // Example: n = 3000 granted, count now 0: a ring of 3000 frames is read; after a reset in
    // between the ring holds 0, so the block is skipped.
    if (fill < counted + n) return;
    got = inputBuffer.read(blockFrames_, n, n);
    left = inputBuffer.available();
  }
  if (got < n) {
    config->logger.log(TessaLogger::kWarning, "Not enough audio data to send: {} {}", left, n);
    return;
  }
  {
    // Held across the call so setBlockHandler cannot swap the handler mid-call.
    std::lock_guard handlerLock(blockHandlerMutex);
    if (blockHandler) blockHandler(blockFrames_, n);
  }
  encodeBlockFrames(n);
}

void AudioSource::setBlockHandler(BlockHandler handler) {
  std::lock_guard lock(blockHandlerMutex);
  blockHandler = std::move(handler);
}

void AudioSource::measureInputRate(uint32_t frameCount, int64_t lastCallbackTimeNs) noexcept {
  // Consumed once: the means restart and readers see 0 until new windows arrive.
  if (rateReseedRequested.exchange(false)) {
    rateMeanFast.seed(static_cast<double>(inputRate), 10);
    rateMeanSlow.empty(0);
    publishedRate.store(0.0);
  }
  rateWindowFrames += frameCount;
  // A window closes once it holds about one second of frames.
  if (rateWindowFrames < inputRate) return;
  const double elapsed = static_cast<double>(lastCallbackTimeNs - rateWindowStart) / 1e9;
  // Example: 48128 frames in 1.002 s gives 48032 per second; an elapsed time outside 0.5..1.5 s is
  // logged and discarded, yet the window still restarts.
  if (elapsed < 0.5 || elapsed > 1.5) {
    config->logger.log(TessaLogger::kWarning,
                       "System time offset detected, time difference is {} in sample rate measurement", elapsed);
  } else {
    rateMeanFast.add(static_cast<double>(rateWindowFrames) / elapsed);
    rateMeanSlow.add(rateMeanFast.value());
    publishedRate.store(rateMeanSlow.value());
  }
  rateWindowStart = lastCallbackTimeNs;
  rateWindowFrames = 0;
}

double AudioSource::measuredInputRate() const noexcept {
  // While a reseed is pending, 0 hides the stale rate.
  if (rateReseedRequested.load()) return 0.0;
  return publishedRate.load();
}

void AudioSource::requestRateReseed() noexcept { rateReseedRequested.store(true); }
