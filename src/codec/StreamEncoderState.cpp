/*
 * Picks and keeps exactly one encoder per stream version, then builds the reset section from it
 * and sends each block and each rate update to it. ensureEncoder must have created an encoder
 * before prepareResetPacket, encodeBlock or updateBitBudget do anything. The reset section is
 * staged in resetBuffer, with the encoder writing its two slots after the 5-byte header, and is
 * then copied into payload, shortened for Plus and extended by a VBR trailer. bitRateSnapshot, the
 * escape width and the legacy table limit are set only here, by each reset section.
 */
#include "codec/StreamEncoderState.h"

#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "codec/LegacyEncoder.h"
#include "codec/NumericBuildGuard.h"
#include "codec/ResetSectionCodes.h"
#include "logging/LogEntry.h"
#include "settings/TessarynInstanceConfig.h"

namespace {
// Bits of header byte 4 of the reset section.
constexpr uint8_t kFlagRdsQuadrature = 0x80;
constexpr uint8_t kFlagPlus = 0x40;
constexpr uint8_t kFlagVbr = 0x20;
constexpr uint32_t kSlotOffset = 5;
// 41 is the 5 header bytes plus two 18-byte slots; Plus drops four history codes from each slot,
// giving 33.
constexpr int32_t kFullSectionBytes = 41;
constexpr int32_t kPlusSectionBytes = 33;
constexpr int32_t kMessageKindCritical = 3;

// The legacy coder's table limit for a bit rate: 2^trunc((rate - 64) / 64 + 0.5), the
// difference taken as an unsigned 32-bit value, the arithmetic in single precision. Rates below
// 64 kbit/s (none is offered) give an exponent that is limited to 30.
int32_t tableLimitForRate(int32_t rateKbps) noexcept {
  // A rate below 64 wraps to a huge unsigned value, so its exponent is capped at 30. Example: 320
  // gives m = 256, exponent 4.5, n = 4, limit 16; 64 gives limit 1.
  const float m = static_cast<float>(static_cast<uint32_t>(rateKbps - 64));
  const float exponent = m * 0.015625f + 0.5f;
  const uint32_t n = exponent >= 30.0f ? 30u : static_cast<uint32_t>(exponent);
  return int32_t{1} << n;
}
} // namespace

StreamEncoderState::StreamEncoderState(TessarynInstanceConfig& configuration)
    : config(&configuration), resetBuffer{},
      bitRateSnapshot(configuration.encoderSettings.bitRateKbps.load(std::memory_order_relaxed)),
      framesSinceReset(0), channelSamples{}, quantisedBlock{}, payload{}, entropy(configuration),
      rdsExtractor(configuration) {}

template <typename Encoder>
EncoderChange StreamEncoderState::create(std::shared_ptr<Encoder>& holder, int32_t version) noexcept {
  const char* reason = nullptr;
  try {
    // If construction throws, the assignment never happens, so the holder stays empty.
    holder = std::shared_ptr<Encoder>(new Encoder(config));
  } catch (const std::bad_alloc& error) {
    reason = error.what();
  } catch (const std::system_error& error) {
    reason = error.what();
  }
  if (reason != nullptr) {
    // Only the first failure since the last success is logged and posted, so repeated retries do
    // not flood the log.
    if (!creationFailing) {
      creationFailing = true;
      config->logger.log(TessaLogger::kCritical, "Failed to create the encoder of stream version {}: {}", version,
                         reason);
      config->messages.post(kMessageKindCritical, 0, "Failed to create the encoder of stream version {}: {}", version,
                            reason);
    }
    return EncoderChange::kFailed;
  }
  creationFailing = false;
  return EncoderChange::kCreated;
}

EncoderChange StreamEncoderState::ensureEncoder(int32_t version) noexcept {
  switch (version) {
    case 1:
    case 2: {
      if (doubleEncoder) return EncoderChange::kUnchanged;
      const EncoderChange change = create(doubleEncoder, version);
      // The others are released only after the new encoder exists, so a failed creation leaves the
      // previous encoder working.
      if (change == EncoderChange::kCreated) {
        floatEncoder.reset();
        legacyEncoder.reset();
      }
      return change;
    }
    case 3: {
      if (floatEncoder) return EncoderChange::kUnchanged;
      const EncoderChange change = create(floatEncoder, version);
      if (change == EncoderChange::kCreated) {
        doubleEncoder.reset();
        legacyEncoder.reset();
      }
      return change;
    }
    case 0: {
      if (legacyEncoder) return EncoderChange::kUnchanged;
      const EncoderChange change = create(legacyEncoder, version);
      if (change == EncoderChange::kCreated) {
        doubleEncoder.reset();
        floatEncoder.reset();
      }
      return change;
    }
    default:
      return EncoderChange::kFailed;
  }
}

int32_t StreamEncoderState::prepareResetPacket(const ResetInputs& inputs) noexcept {
  // Steps 1 to 4.
  config->logger.log(TessaLogger::kTrace, "Preparing reset packet");
  bitRateSnapshot = inputs.bitRateKbps;
  framesSinceReset = 0;
  const int32_t version = inputs.streamVersion;

  // Step 5: the first current encoder that exists is served and yields the escape width.
  bool plus = false;
  bool vbr = false;
  int32_t noiseLevel = 1;
  int32_t vbrMaximum = 0;
  uint32_t escapeWidth;
  uint8_t* slots = resetBuffer + kSlotOffset;
  // ensureEncoder keeps one encoder at a time, and this chain checks double, then float, then
  // legacy.
  if (doubleEncoder) {
    doubleEncoder->resetState(slots);
    escapeWidth = doubleEncoder->configureDoubleBudget(bitRateSnapshot, version);
  } else if (floatEncoder) {
    // Plus, VBR and noise settings take effect only with the float encoder; otherwise plus stays
    // false and the full 41-byte section is sent.
    if (inputs.plus) {
      plus = true;
      vbr = inputs.vbr;
      noiseLevel = inputs.noiseLevel;
      vbrMaximum = inputs.vbrMaximumKbps;
    }
    floatEncoder->resetState(slots);
    floatEncoder->budget.streamVersion = version;
    // A VBR maximum of 0 or less follows the bit rate.
    escapeWidth = floatEncoder->configureFrameBudget(bitRateSnapshot, plus, vbr, noiseLevel,
                                                     vbrMaximum > 0 ? vbrMaximum : bitRateSnapshot, false);
  } else if (legacyEncoder) {
    escapeWidth = legacyEncoder->resetState(slots, static_cast<uint32_t>(bitRateSnapshot));
  } else {
    return 0;
  }

  // Steps 6 and 7: table limit and escape width in both coders, for every version.
  entropy.legacyCoder().setTableLimit(tableLimitForRate(bitRateSnapshot));
  entropy.legacyCoder().setEscapeWidth(escapeWidth);
  entropy.blockCoder().setEscapeWidth(escapeWidth);

  // Step 8: header.
  resetBuffer[0] = levelCode(inputs.pilotLevel);
  resetBuffer[1] = levelCode(inputs.rdsLevel);
  // The bit rate is written big-endian, so 320 gives bytes 0x01 and 0x40.
  resetBuffer[2] = static_cast<uint8_t>((static_cast<uint32_t>(bitRateSnapshot) >> 8) & 0xFFu);
  resetBuffer[3] = static_cast<uint8_t>(static_cast<uint32_t>(bitRateSnapshot) & 0xFFu);
  resetBuffer[4] = static_cast<uint8_t>((inputs.rdsQuadrature ? kFlagRdsQuadrature : 0) | (plus ? kFlagPlus : 0) |
                                        (vbr ? kFlagVbr : 0));

  // Step 9: with Plus the history codes 12 ... 15 of both slots (bytes 17..20, 35..38) are
  // left out.
  int32_t length;
  // The kept ranges are bytes 0..16, then 21..34 moved to 17..30, then 39..40 moved to 31..32,
  // which is 17 + 14 + 2 = 33 bytes.
  if (plus) {
    std::memcpy(payload, resetBuffer, 17);
    std::memcpy(payload + 17, resetBuffer + 21, 35 - 21);
    std::memcpy(payload + 31, resetBuffer + 39, 2);
    length = kPlusSectionBytes;
  } else {
    std::memcpy(payload, resetBuffer, kResetBufferBytes);
    length = kFullSectionBytes;
  }

  // Step 10: the VBR trailer.
  if (vbr) {
    // The trailer follows the section, so Plus with VBR gives 33 + 3 = 36 bytes.
    const uint32_t maximum = static_cast<uint32_t>(vbrMaximum > 0 ? vbrMaximum : bitRateSnapshot);
    payload[length] = noiseCode(noiseLevel);
    payload[length + 1] = static_cast<uint8_t>((maximum >> 8) & 0xFFu);
    payload[length + 2] = static_cast<uint8_t>(maximum & 0xFFu);
    length += 3;
  }
  return length;
}

bool StreamEncoderState::encodeBlock(uint32_t n, float& energy, uint32_t& count, EncoderSideTask sideTask) noexcept {
  // The current encoders take sideTask and run it themselves, next to their worker.
  if (doubleEncoder) return doubleEncoder->encodeBlock(channelSamples, quantisedBlock, n, energy, count, sideTask) != 0;
  if (floatEncoder) return floatEncoder->encodeBlock(channelSamples, quantisedBlock, n, energy, count, sideTask) != 0;
  // With the legacy encoder, or with none, the side task runs here on this thread before encoding.
  sideTask();
  if (legacyEncoder) return legacyEncoder->encodeBlock(channelSamples, quantisedBlock, n, energy, count) != 0;
  // With no encoder the block codes to nothing, and it reports quad-silent.
  energy = 0.0f;
  count = 0;
  return true;
}

void StreamEncoderState::updateBitBudget(uint64_t durationUs, int32_t bytes, uint32_t sampleCount, float energy,
                                         uint32_t count) noexcept {
  if (doubleEncoder) doubleEncoder->updateBitBudget(durationUs, bytes, sampleCount, energy, count);
  if (floatEncoder) floatEncoder->updateBitBudget(durationUs, bytes, sampleCount, energy, count);
  // The legacy encoder takes an unsigned byte count, so a negative count is passed as 0.
  if (legacyEncoder) legacyEncoder->updateBitBudget(durationUs, bytes > 0 ? static_cast<uint32_t>(bytes) : 0u, energy, count);
}
