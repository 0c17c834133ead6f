/*
 * Parses the header of a TRP datagram into ParsedPacket, with BitReader handing out fields most
 * significant bit first. A redundancy packet has a fixed 11-byte header. A stream packet's header
 * grows with its version: version 0 has no stamp flag; versions 1 and up have a stamp flag,
 * followed by 17 + 20 stamp bits when it is set; version 3 also has a peak flag, followed by an
 * 11-bit level when it is set.
 */
#pragma once

// The receiver's view of TRP packets, written from the wire format alone.

#include <cstdint>
#include <vector>

struct ParsedPacket {
  bool redundancy = false;
  uint32_t version = 0;
  // Stream packets.
  bool reset = false, difference = false, thirdAbsent = false, soundCard = false, stamp = false, peakFlag = false;
  uint32_t padding = 0, stampSecond = 0, stampOffset = 0, peakLevel = 0;
  size_t headerBytes = 0;
  // Both kinds.
  uint32_t position = 0;  // stream position, or group start
  uint32_t sampleCount = 0;
  // Redundancy packets.
  uint32_t index = 0, packetCount = 0, redundancyCount = 0;
};

class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
  // Bit position 0 is the top bit of byte 0. Fields longer than 32 bits would lose their top bits
  // in value.
  uint32_t get(int bits) {
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i, ++position) {
      value = (value << 1) | ((bytes[position >> 3] >> (7 - (position & 7))) & 1u);
    }
    return value;
  }
  // A partly used last byte counts, so 65 header bits give 9 bytes.
  size_t byteLength() const { return (position + 7) / 8; }

 private:
  // The vector is held by reference, so it must outlive the reader.
  const std::vector<uint8_t>& bytes;
  size_t position = 0;
};

inline ParsedPacket parseTrp(const std::vector<uint8_t>& bytes) {
  ParsedPacket p;
  BitReader r(bytes);
  p.version = r.get(8);
  p.redundancy = r.get(1) != 0;
  if (p.redundancy) {
    p.position = r.get(32);
    p.sampleCount = r.get(16);
    p.index = r.get(8);
    p.packetCount = r.get(8);
    p.redundancyCount = r.get(8);
    p.padding = r.get(7);
    p.headerBytes = 11;
    return p;
  }
  p.reset = r.get(1);
  p.difference = r.get(1);
  p.thirdAbsent = r.get(1);
  p.padding = r.get(2);
  p.soundCard = r.get(1);
  if (p.version != 0) {
    p.stamp = r.get(1);
    if (p.stamp) {
      p.stampSecond = r.get(17);
      p.stampOffset = r.get(20);
    }
  }
  if (p.version == 3) {
    p.peakFlag = r.get(1);
    if (p.peakFlag) p.peakLevel = r.get(11);
  }
  p.position = r.get(32);
  p.sampleCount = r.get(16);
  p.headerBytes = r.byteLength();
  return p;
}
