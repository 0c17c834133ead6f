#pragma once

#include <cstdint>
#include <memory>

#include "codec/EncoderSideTask.h"
#include "codec/EntropyCodingState.h"
#include "codec/Rarerud.h"
#include "codec/RdsBitExtractor.h"
#include "platform/AlignedNew.h"

class LegacyEncoder;
class TessarynInstanceConfig;

// What a reset section reads, each value read once by the caller: the settings (bit rate,
// version, Plus, VBR, noise level, VBR maximum) and the audio source's published pilot level,
// RDS level and RDS phase flag (bit 0x80 of the section's flags).
struct ResetInputs {
  int32_t bitRateKbps = 320;
  int32_t streamVersion = 3;
  bool plus = false;
  bool vbr = false;
  int32_t noiseLevel = 32;
  int32_t vbrMaximumKbps = 0; // 0 or less: follow the bit rate
  float pilotLevel = 0.0f;
  float rdsLevel = 0.0f;
  bool rdsQuadrature = false;
};

// Result of ensureEncoder. The caller raises its reset request when an encoder was created and
// drops the block (trying again with the next one) when creation failed.
enum class EncoderChange { kCreated, kUnchanged, kFailed };

// The encoder side of one audio source: the encoder holders, the reset-section fields, the
// channel and payload buffers, the entropy coding state and the RDS extractor. Used only by
// the source's encode-and-send thread; allocate it once (64-byte aligned, about 380 KB).
// Nothing here allocates per block; only ensureEncoder allocates, when it creates an encoder.
class StreamEncoderState : public AlignedNew<StreamEncoderState> {
 public:
  static constexpr uint32_t kMaxBlock = 4096;
  static constexpr uint32_t kPayloadBytes = 32768;
  static constexpr uint32_t kResetBufferBytes = 41;

  explicit StreamEncoderState(TessarynInstanceConfig& config);
  StreamEncoderState(const StreamEncoderState&) = delete;
  StreamEncoderState& operator=(const StreamEncoderState&) = delete;

  // Makes sure the encoder of stream version `version` exists: versions 1 and 2 share the
  // double encoder, 3 has the float encoder. A new encoder is created first, then the others
  // are released (their workers are stopped and joined there). A failed creation (memory,
  // thread) keeps the existing encoders and reports kFailed; the first failure of an episode
  // (until a creation succeeds) is logged at critical and posted with kind 3. Version 0 has
  // the legacy encoder; versions outside 0 ... 3 report kFailed without a message.
  EncoderChange ensureEncoder(int32_t version) noexcept;

  // Writes the reset section at the start of payload and returns its length R (41, 33 with
  // Plus, 36 with Plus and VBR): latches bitRateSnapshot, clears framesSinceReset, resets the
  // existing current encoder's state, sets up its rate, and sets the escape width and the
  // legacy table limit in both coders. The caller clears its reset request before the call.
  // Returns 0 and writes no section while no current encoder exists.
  int32_t prepareResetPacket(const ResetInputs& inputs) noexcept;

  // Codes channelSamples[0 .. n-1] of the three channels into quantisedBlock with the encoder
  // that exists. Returns the quad-silent flag; energy and count feed updateBitBudget. With no
  // current encoder: returns true, energy 0, count 0, nothing written. sideTask runs once on
  // this thread, alongside the current encoders' worker (before the legacy encoder).
  bool encodeBlock(uint32_t n, float& energy, uint32_t& count, EncoderSideTask sideTask = {}) noexcept;

  // The rate control of the encoder that exists, after the block's packet was written.
  void updateBitBudget(uint64_t durationUs, int32_t bytes, uint32_t sampleCount, float energy,
                       uint32_t count) noexcept;

  TessarynInstanceConfig* config;
  std::shared_ptr<LegacyEncoder> legacyEncoder;
  std::shared_ptr<Rarerud<double, 0>> doubleEncoder;
  std::shared_ptr<Rarerud<float, 4>> floatEncoder;
  uint8_t resetBuffer[kResetBufferBytes]; // staging copy: header 0..4, slots 5..22 and 23..40
  int32_t bitRateSnapshot;                // kbit/s, latched by every reset section
  uint32_t framesSinceReset;              // input frames since the last reset section
  alignas(64) float channelSamples[3 * kMaxBlock];   // left, right, quad
  alignas(64) int32_t quantisedBlock[3 * kMaxBlock]; // left, right, quad
  alignas(64) uint8_t payload[kPayloadBytes];
  EntropyCodingState entropy;
  RdsBitExtractor rdsExtractor;

 private:
  template <typename Encoder>
  EncoderChange create(std::shared_ptr<Encoder>& holder, int32_t version) noexcept;

  bool creationFailing = false; // a failure was reported and no creation has succeeded since
};
