// Steps 2 to 13 of the block step of AudioSource (step 1, the read, is in
// AudioSource.cpp): time stamp, channels, encoder, reset section, RDS, pilot
// phase, coding, packet and bit budget of one block.
#include "audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "codec/StreamEncoderState.h"
#include "logging/LogEntry.h"
#include "net/TRPSender.h"

namespace {

constexpr uint32_t kHighestInputRate = 385599;  // n stays within the 4096-frame block
constexpr float kNominalRateF = 192000.0f;

// u32(y) of a float: truncation towards zero, held within 0 .. 2^32 - 1 (NaN gives 0).
uint32_t truncatedU32(float y) noexcept {
  if (!(y > 0.0f)) return 0;
  if (y >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(y);
}

}  // namespace

void AudioSource::setRdsLevel(float x) noexcept {
  rdsLevel.exchange(std::min(x / 0.09f, 1.0f));
  config->rdsLevel.store(x, std::memory_order_relaxed);
}

int32_t AudioSource::prepareResetPacket() noexcept {
  StreamEncoderState& state = *encoderState;
  const EncoderSettings& settings = config->encoderSettings;
  resetPending.exchange(false);
  ResetInputs inputs;
  inputs.bitRateKbps = settings.bitRateKbps.load(std::memory_order_relaxed);
  inputs.streamVersion = settings.streamVersion.load(std::memory_order_relaxed);
  inputs.plus = settings.plusMode.load(std::memory_order_relaxed);
  inputs.vbr = settings.variableBitRate.load(std::memory_order_relaxed);
  inputs.noiseLevel = settings.vbrNoiseLevel.load(std::memory_order_relaxed);
  inputs.vbrMaximumKbps = settings.vbrMaximum.load(std::memory_order_relaxed);
  inputs.pilotLevel = pilotLevel.load(std::memory_order_relaxed);
  inputs.rdsLevel = rdsLevel.load(std::memory_order_relaxed);
  inputs.rdsQuadrature = rdsQuadrature.load(std::memory_order_relaxed);
  return state.prepareResetPacket(inputs);
}

bool AudioSource::entropyCodeBlock(uint32_t n, uint32_t resetBytes, uint32_t rdsBytes, bool quadSilent,
                                   uint32_t& position, bool& differenceCoded, uint32_t& quadLength, int32_t rateKbps,
                                   int32_t version) noexcept {
  StreamEncoderState& state = *encoderState;
  return state.entropy.entropyCodeBlock(std::span<const int32_t, EntropyCodingState::kQuantisedValues>(state.quantisedBlock),
                                        std::span<uint8_t, EntropyCodingState::kPayloadBytes>(state.payload), n,
                                        resetBytes, rdsBytes, quadSilent, position, differenceCoded, quadLength,
                                        rateKbps, version);
}

void AudioSource::encodeBlockFrames(uint32_t n) noexcept {
  StreamEncoderState& state = *encoderState;
  EncoderSettings& settings = config->encoderSettings;
  TessaLogger::Logger& logger = config->logger;
  const uint32_t fs = inputRate;

  // A reset of the input asks for the RDS extractor's running state to be
  // cleared; only this thread touches the extractor.
  if (rdsClearRequested.exchange(false, std::memory_order_acq_rel)) state.rdsExtractor.clearRunningState();

  const auto codecRate = static_cast<uint32_t>(channelRate);
  if (codecRate == 0 || fs < codecRate || fs > kHighestInputRate) {
    if (fs != unsupportedRateLogged) {
      unsupportedRateLogged = fs;
      logger.log(TessaLogger::kError, "Input sample rate {} Hz is not supported by the encoder", fs);
    }
    return;
  }

  // Step 2: peak of the raw composite.
  float peak = 0.0f;
  for (uint32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(blockFrames_[i].composite));

  // Step 3: time stamp.
  float stampOffset = -1.0f;
  int32_t stampCode = 0;
  bool stampPresent = false;
  if (settings.gpsEnabled.load(std::memory_order_relaxed)) {
    if (!stampAligner.isStarted()) {
      try {
        stampAligner.start();
      } catch (...) {
        logger.log(TessaLogger::kError, "Failed to start the GPS reader thread");
      }
    }
    if (settings.restartRequested.load(std::memory_order_relaxed)) {
      settings.restartRequested.store(false, std::memory_order_relaxed);
      stampAligner.reset();
      requestRateReseed();
    }
    stampPresent = stampAligner.step(n, measuredInputRate(), stampOffset, stampCode);
  } else if (stampAligner.isStarted()) {
    stampAligner.stop();
  }

  // Step 4: every k-th frame into the channels.
  const uint32_t k = fs / codecRate;
  const uint32_t channelCount = n / k;
  float* left = state.channelSamples;
  float* right = left + StreamEncoderState::kMaxBlock;
  float* quad = right + StreamEncoderState::kMaxBlock;
  for (uint32_t i = 0; i < channelCount; ++i) {
    const DemodulatedFrame& frame = blockFrames_[i * k];
    left[i] = frame.left;
    right[i] = frame.right;
    quad[i] = frame.quad;
  }
  const uint32_t sampleCount = truncatedU32(static_cast<float>(n) * kNominalRateF / static_cast<float>(fs));

  // Step 5: the encoder of the configured version.
  const int32_t version = settings.streamVersion.load(std::memory_order_relaxed);
  const EncoderChange change = state.ensureEncoder(version);
  if (change == EncoderChange::kCreated) resetPending.exchange(true);
  if (change == EncoderChange::kFailed) {
    // No encoder: the block leaves a gap; the next block tries again.
    resetPending.exchange(true);
    if (sender != nullptr) sender->skipPacket(sampleCount);
    return;
  }

  // Step 6: reset section when due.
  const float interval = settings.keyFrameInterval.load(std::memory_order_relaxed);
  const uint32_t limit = truncatedU32(static_cast<float>(fs) * interval);
  state.framesSinceReset += n;
  int32_t resetBytes = 0;
  if (state.framesSinceReset > limit || resetPending.load()) resetBytes = prepareResetPacket();
  const auto r = static_cast<uint32_t>(resetBytes);

  // Step 7: RDS section behind the two pilot bytes. It reads only the frames and writes only
  // its own state and bytes of the payload that the encoder leaves alone, so it runs inside
  // step 9, on this thread while the encoder's worker codes the right channel.
  struct RdsStep {
    AudioSource* source;
    StreamEncoderState* state;
    const DemodulatedFrame* frames;
    uint32_t n;
    uint32_t fs;
    uint32_t r;
    uint32_t bytes;
  } rdsStep{this, &state, blockFrames_, n, fs, r, 0};
  const EncoderSideTask rdsTask{[](void* context) noexcept {
                                  auto& step = *static_cast<RdsStep*>(context);
                                  RdsBitExtractor& extractor = step.state->rdsExtractor;
                                  extractor.setNominalIncrement(extractor.bitRate() / static_cast<float>(step.fs));
                                  step.bytes = static_cast<uint32_t>(
                                      extractor.extract(step.frames, step.n, step.state->payload + step.r + 2));
                                  step.source->setRdsLevel(2.0f * std::sqrt(2.0f * extractor.smoothedPower()));
                                },
                                &rdsStep};

  // Step 8: pilot phase of the last frame as a 16-bit fraction of a cycle.
  float phase = blockFrames_[n - 1].pilot;
  if (phase < 0.0f) phase = phase + 1.0f;
  const uint32_t u = truncatedU32(phase * 65536.0f);
  state.payload[r] = static_cast<uint8_t>((u >> 8) & 0xFFu);
  state.payload[r + 1] = static_cast<uint8_t>(u & 0xFFu);

  // Step 9 and 10: quantisation (with step 7 alongside) and entropy coding.
  float energy = 0.0f;
  uint32_t energyCount = 0;
  const bool quadSilent = state.encodeBlock(channelCount, energy, energyCount, rdsTask);
  const uint32_t rdsBytes = rdsStep.bytes;
  uint32_t position = 0;
  bool differenceCoded = false;
  uint32_t quadLength = 0;
  bool coded = entropyCodeBlock(channelCount, r, rdsBytes, quadSilent, position, differenceCoded, quadLength,
                                state.bitRateSnapshot, version);
  uint32_t payloadLength = position + quadLength;
  if (testPayloadLength.load(std::memory_order_relaxed) != 0) payloadLength = testPayloadLength.load();
  if (testCodingFails.load(std::memory_order_relaxed)) coded = false;
  const uint64_t durationUs = static_cast<uint64_t>(channelCount * 1000000u / codecRate);

  if (!coded) {
    // The run needed more than the payload buffer: a gap, a reset section next,
    // and the budget charged with the largest packet.
    if (sender != nullptr) sender->skipPacket(sampleCount);
    resetPending.exchange(true);
    state.updateBitBudget(durationUs, static_cast<int32_t>(TRPSender::kMaxPacketBytes) - resetBytes, 2 * channelCount,
                          energy, energyCount);
    return;
  }

  // Step 11: the packet.
  const float offsetArgument = kNominalRateF * stampOffset / static_cast<float>(fs);
  uint32_t length = payloadLength;  // no packet writer: the budget sees the payload
  if (sender != nullptr) {
    length = sender->writePacket(state.payload, version, payloadLength, sampleCount, resetBytes != 0, differenceCoded,
                                 quadSilent, soundcardInput.load(std::memory_order_relaxed) != 0, stampPresent,
                                 offsetArgument, stampCode, peak);
  }

  // Step 12 and 13: the budget, charged with the bytes without the reset
  // section; a dropped (oversize) packet is charged with its payload.
  const uint32_t charged = length != 0 ? length : payloadLength;
  state.updateBitBudget(durationUs, static_cast<int32_t>(charged) - resetBytes, 2 * channelCount, energy, energyCount);
  if (length == 0) resetPending.exchange(true);
}
