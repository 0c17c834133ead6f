/*
 * Reconstructs a stream block by block from encoder payloads, so that tests can compare its state
 * with the encoder's. decode parses each payload in order: an optional reset section through
 * readSection, the 2-byte pilot phase, the RDS section, then the coded body through
 * StreamDecoder::decodeBody, which must end exactly at the payload's end. readSection creates, on
 * first use, the mirror for the stream version (LegacyDecoderMirror for version 0,
 * DecoderMirror<float> for version 3, DecoderMirror<double> for versions 1 and 2). It also sets
 * the rate, escape width and table limit that later bodies are decoded with. rebuild feeds the
 * decoded indices to that mirror, charges the block's bytes to its budget and appends the
 * reconstructed left samples.
 */
#include "codec/support/StreamMirrorDecoder.h"

#include "codec/support/DecoderMirror.h"
#include "codec/support/LegacyDecoderMirror.h"

namespace CodecTest {

namespace {

constexpr size_t kFullSectionBytes = 41;
constexpr size_t kPlusSectionBytes = 33;
constexpr size_t kVbrTrailerBytes = 3;
constexpr size_t kPilotBytes = 2;
constexpr uint32_t kLegacyStride = 4096;

// The escape width of version 0 for a rate: bits of the largest level index of the level table
// that the section's rate selects (the same table the legacy mirror builds).
uint32_t legacyEscapeWidth(int32_t rateKbps) {
  const float m = static_cast<float>(rateKbps - 64);
  const double divisor = double(1u << static_cast<uint32_t>(double(m) * 0.015625 + 0.5));
  uint32_t count = 1;
  for (double level = 0.0; count < 4096; ++count) {
    level = level < divisor ? level + 1.0 : level / divisor + level;
    if (level > 65536.0) break;
  }
  uint32_t width = 0;
  while ((uint64_t{1} << width) < count) ++width;
  return width;
}

// The coders' table limit: 2^trunc((rate - 64) / 64 + 0.5) in single precision.
int32_t tableLimitFor(int32_t rateKbps) {
  const float exponent = static_cast<float>(static_cast<uint32_t>(rateKbps - 64)) * 0.015625f + 0.5f;
  return int32_t{1} << static_cast<uint32_t>(exponent);
}

}  // namespace

StreamMirrorDecoder::StreamMirrorDecoder(int streamVersion) : version(streamVersion) {}

StreamMirrorDecoder::~StreamMirrorDecoder() = default;

bool StreamMirrorDecoder::readSection(std::span<const uint8_t> p, std::string& why) {
  // 33 bytes, the shortest section (Plus without VBR), are needed before the flags byte can tell
  // the real length.
  if (p.size() < kPlusSectionBytes) {
    why = "payload of " + std::to_string(p.size()) + " bytes is shorter than a reset section";
    return false;
  }
  ResetSection s;
  s.pilotLevelCode = p[0];
  s.rdsLevelCode = p[1];
  // Bytes 2 and 3 hold the rate big-endian; byte 4 holds three flags, and its low five bits must
  // be zero.
  s.rateKbps = (p[2] << 8) | p[3];
  s.rdsQuadrature = (p[4] & 0x80) != 0;
  s.plus = (p[4] & 0x40) != 0;
  s.vbr = (p[4] & 0x20) != 0;
  if ((p[4] & 0x1F) != 0) {
    why = "reserved reset flags " + std::to_string(p[4] & 0x1F);
    return false;
  }
  if ((s.plus || s.vbr) && version != 3) {
    why = "Plus or VBR flag in a version " + std::to_string(version) + " section";
    return false;
  }
  if (s.vbr && !s.plus) {
    why = "VBR flag without Plus";
    return false;
  }
  if (s.rateKbps <= 0) {
    why = "reset section rate " + std::to_string(s.rateKbps);
    return false;
  }
  // Section lengths are 41 bytes without Plus, 33 with Plus and 36 with Plus and VBR. In the
  // 36-byte form, the last three bytes are the noise code and the big-endian VBR maximum.
  s.bytes = s.plus ? kPlusSectionBytes + (s.vbr ? kVbrTrailerBytes : 0) : kFullSectionBytes;
  if (p.size() < s.bytes) {
    why = "payload of " + std::to_string(p.size()) + " bytes is shorter than its reset section";
    return false;
  }
  if (s.vbr) {
    s.noiseCode = p[s.bytes - 3];
    s.vbrMaximumKbps = (p[s.bytes - 2] << 8) | p[s.bytes - 1];
  }

  if (version == 0) {
    if (!legacy) legacy = std::make_unique<LegacyDecoderMirror>();
    // Version 0's two 18-byte slots start at byte 5 and end at byte 41, the full section length.
    legacy->reset(p.data() + 5, static_cast<uint32_t>(s.rateKbps));
    escapeWidth = legacyEscapeWidth(s.rateKbps);
    tableLimit = tableLimitFor(s.rateKbps);
  } else if (version == 3) {
    if (!floats) floats = std::make_unique<DecoderMirror<float>>();
    // The mirror parses the section again on its own; its length must match the one derived here.
    if (floats->readSection(p, version) != s.bytes) {
      why = "section length disagrees with the mirror";
      return false;
    }
    escapeWidth = floats->escapeWidth;
    tableLimit = floats->tableLimit;
  } else {
    if (!doubles) doubles = std::make_unique<DecoderMirror<double>>();
    if (doubles->readSection(p, version) != s.bytes) {
      why = "section length disagrees with the mirror";
      return false;
    }
    escapeWidth = doubles->escapeWidth;
    tableLimit = doubles->tableLimit;
  }
  // rateKbps and section are replaced only after every check has passed.
  rateKbps = s.rateKbps;
  section = s;
  return true;
}

bool StreamMirrorDecoder::rebuild(const StreamDecoder::Block& body, int32_t chargedBytes, std::string& why) {
  if (body.left.size() != kBlockSamples || body.right.size() != kBlockSamples || body.quad.size() != kBlockSamples) {
    why = "block of the wrong size";
    return false;
  }
  if (version == 0) {
    // One sample at a time, so that every reconstructed sample can be read from the rings; the
    // channels are independent within a sample, so the state is the same as after one call
    // for the whole block. The block's energy is then summed as the encoder sums it.
    legacyIndices.assign(3 * kLegacyStride, 0);
    double samples[2][kBlockSamples];
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
      legacyIndices[0] = body.left[i];
      legacyIndices[kLegacyStride] = body.right[i];
      legacyIndices[2 * kLegacyStride] = body.quad[i];
      legacy->decode(legacyIndices.data(), 1);
      // (pos + 15) % 16 is the ring slot that decode just wrote, which holds the reconstructed
      // sample.
      for (int c = 0; c < 2; ++c) samples[c][i] = legacy->ring[c][(legacy->pos[c] + 15) % 16];
    }
    float energy = 0.0f;
    for (const auto& channel : samples) {
      for (double y : channel) energy = float(double(energy) + y * y);
    }
    legacy->lastEnergy = energy;
    // A negative charge is passed as 0, since the legacy budget takes unsigned bytes; the samples
    // of both channels count toward the sample count.
    legacy->budget(chargedBytes > 0 ? static_cast<uint32_t>(chargedBytes) : 0u, 2 * kBlockSamples);
    leftSamples.insert(leftSamples.end(), samples[0], samples[0] + kBlockSamples);
    return true;
  }
  // For versions 1 to 3, the mirror rebuilds the whole block at once and returns the energy that
  // charge uses.
  auto run = [&](auto& mirror) {
    mirror.indices[0] = body.left;
    mirror.indices[1] = body.right;
    mirror.indices[2] = body.quad;
    const float energy = mirror.rebuild();
    mirror.charge(chargedBytes, energy);
    for (uint32_t i = 0; i < kBlockSamples; ++i) leftSamples.push_back(static_cast<double>(mirror.output[0][i]));
  };
  if (version == 3) {
    run(*floats);
  } else {
    run(*doubles);
  }
  return true;
}

bool StreamMirrorDecoder::decode(std::span<const uint8_t> payload, const PayloadFlags& flags, std::string& why) {
  if (version < 0 || version > 3) {
    why = "stream version " + std::to_string(version);
    return false;
  }
  size_t resetBytes = 0;
  if (flags.reset) {
    if (!readSection(payload, why)) return false;
    resetBytes = section.bytes;
  }
  // The 3 bytes are the RDS flags byte and its 16-bit phase, the least an RDS section can take.
  if (payload.size() < resetBytes + kPilotBytes + 3) {
    why = "payload of " + std::to_string(payload.size()) + " bytes ends before its RDS section";
    return false;
  }
  pilotPhase = static_cast<uint16_t>((payload[resetBytes] << 8) | payload[resetBytes + 1]);
  rds = StreamDecoder::decodeRdsSection(payload.subspan(resetBytes + kPilotBytes));
  const size_t bodyStart = resetBytes + kPilotBytes + rds.bytes;
  // A body needs at least one byte after the RDS section.
  if (bodyStart >= payload.size()) {
    why = "RDS section of " + std::to_string(rds.bytes) + " bytes leaves no body in " +
          std::to_string(payload.size()) + " bytes";
    return false;
  }
  // While synchronised() is false, payloads are parsed only up to the body, which is then skipped.
  if (!synchronised()) return true;

  const StreamDecoder::Block body = StreamDecoder::decodeBody(payload, bodyStart, kBlockSamples, flags.differenceCoded,
                                                              flags.quadAbsent, rateKbps, version, escapeWidth,
                                                              tableLimit);
  if (!body.ok) {
    why = "body: " + body.error;
    return false;
  }
  // Trailing bytes after the last run are rejected, so the runs must take up exactly the whole
  // payload.
  if (body.end != payload.size()) {
    why = "body ends at " + std::to_string(body.end) + " of " + std::to_string(payload.size()) + " bytes";
    return false;
  }
  // The reset section is left out of the charged bytes, while the header bytes from the flags
  // count. For example, 4 header bytes, a 300-byte payload and a 41-byte section charge 263.
  const auto charged = static_cast<int32_t>(flags.headerBytes + payload.size() - resetBytes);
  if (!rebuild(body, charged, why)) return false;
  // blocks counts only the payloads whose body was decoded and rebuilt.
  ++blocks;
  return true;
}

}  // namespace CodecTest
