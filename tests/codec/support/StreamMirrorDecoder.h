#pragma once

// A receiver of whole stream payloads (the bytes behind a stream packet's
// header) for tests: it takes each payload apart (reset section, pilot phase,
// RDS section, coded body), insists that the parts fill the payload exactly,
// and from the first reset section on rebuilds the audio with the decoder
// mirrors (DecoderMirror for stream versions 1 to 3, LegacyDecoderMirror for
// version 0), appending the reconstructed left channel to left(). The payloads
// must come in stream order without a gap: the mirrors follow the encoder's
// prediction and rate control from block to block.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/support/StreamDecoder.h"

namespace CodecTest {

class LegacyDecoderMirror;
template <typename T>
struct DecoderMirror;

// What a stream packet's header says about its payload.
struct PayloadFlags {
  bool reset = false;            // the payload starts with a reset section
  bool differenceCoded = false;  // the pair is coded as left plus difference
  bool quadAbsent = false;       // no quad run (the quad channel is silent)
  size_t headerBytes = 0;        // the header's length: the rate control counts whole packets
};

// The fields of a reset section.
struct ResetSection {
  size_t bytes = 0;  // 41, 33 with Plus, 36 with Plus and VBR
  uint8_t pilotLevelCode = 0;
  uint8_t rdsLevelCode = 0;
  int32_t rateKbps = 0;
  bool rdsQuadrature = false;
  bool plus = false;
  bool vbr = false;
  uint8_t noiseCode = 0;        // VBR only
  int32_t vbrMaximumKbps = 0;   // VBR only
};

class StreamMirrorDecoder {
 public:
  static constexpr uint32_t kBlockSamples = 408;  // per channel: 2040 frames at 192 kHz, every fifth
  static constexpr uint32_t kChannelRateHz = 38400;

  // version: the stream version (0 to 3) of every payload it is given.
  explicit StreamMirrorDecoder(int version);
  ~StreamMirrorDecoder();
  StreamMirrorDecoder(const StreamMirrorDecoder&) = delete;
  StreamMirrorDecoder& operator=(const StreamMirrorDecoder&) = delete;

  // One payload. False, with the reason in why, when its parts do not fill it
  // exactly or a run does not decode; the decoder is then out of step for good.
  // Before the first reset section only the pilot phase and RDS section are
  // checked (the body needs the section's rate).
  bool decode(std::span<const uint8_t> payload, const PayloadFlags& flags, std::string& why);

  // A reset section has been read: from it on every block is reconstructed.
  bool synchronised() const { return rateKbps > 0; }
  // The reconstructed left channel (kChannelRateHz) since the first reset section.
  const std::vector<double>& left() const { return leftSamples; }
  // The last reset section read and the last payload's RDS section and pilot phase.
  const ResetSection& lastSection() const { return section; }
  const StreamDecoder::RdsSection& lastRds() const { return rds; }
  uint16_t lastPilotPhase() const { return pilotPhase; }
  size_t blocksDecoded() const { return blocks; }

 private:
  bool readSection(std::span<const uint8_t> payload, std::string& why);
  bool rebuild(const StreamDecoder::Block& body, int32_t chargedBytes, std::string& why);

  int version;
  int32_t rateKbps = 0;
  uint32_t escapeWidth = 0;
  int32_t tableLimit = 0;
  std::unique_ptr<DecoderMirror<double>> doubles;
  std::unique_ptr<DecoderMirror<float>> floats;
  std::unique_ptr<LegacyDecoderMirror> legacy;
  std::vector<int32_t> legacyIndices;  // one sample's indices at the legacy mirror's stride 4096
  ResetSection section;
  StreamDecoder::RdsSection rds;
  uint16_t pilotPhase = 0;
  size_t blocks = 0;
  std::vector<double> leftSamples;
};

}  // namespace CodecTest
