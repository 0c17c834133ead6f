#pragma once

// What the end-to-end tests read from captured datagrams: the header fields of
// stream and redundancy packets, and a test-side rebuild of lost stream
// packets from a group's recovery blocks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/NetTestSupport.h"

namespace E2e {

struct StreamPacket {
  int version = -1;
  bool reset = false, differenceCoded = false, quadSilent = false, soundcard = false, stamp = false;
  uint32_t stampSecond = 0;  // 17-bit second of the day, when stamp
  uint32_t stampOffset = 0;  // 20-bit sample offset, when stamp
  uint32_t position = 0, sampleCount = 0;
  size_t headerBytes = 0;
};

struct RedundancyPacket {
  int version = -1;
  uint32_t groupStart = 0, sampleCount = 0, index = 0, count = 0, m = 0, padding = 0;
  std::vector<uint8_t> block;  // the recovery block behind the 11-byte header
};

bool isRedundancy(const std::vector<uint8_t>& bytes);
StreamPacket parseStream(const std::vector<uint8_t>& bytes);
RedundancyPacket parseRedundancy(const std::vector<uint8_t>& bytes);

// A group's data block as the sender codes it: the datagram with the pad size
// code e in bits 3-2 of byte 1, zero padding to blockBytes and the pad amount
// big-endian in its last e bytes.
std::vector<uint8_t> paddedBlock(const std::vector<uint8_t>& packet, size_t blockBytes);

// The datagram inside a rebuilt block: bits 3-2 of byte 1 cleared, padding cut.
std::vector<uint8_t> unpad(std::vector<uint8_t> block);

// Rebuilds data blocks a and b of a k-block group from the other blocks and
// the first two of the group's m recovery blocks (recovery = both blocks back
// to back). Empty when the system is singular.
std::vector<std::vector<uint8_t>> rebuildTwo(int k, std::vector<std::vector<uint8_t>> data, int a, int b,
                                             const std::vector<uint8_t>& recovery, size_t blockBytes, int m = 2);

// The stream packets among a receiver's datagrams [from, to) (to = 0: up to
// the last one), or -1 with the place in why when a packet's position does not
// follow its predecessor's by 2040.
long streamPacketsWithoutGap(const LoopbackReceiver& receiver, size_t from, size_t to, std::string& why);

// The position of the last stream packet a receiver has taken in, if any.
std::optional<uint32_t> lastStreamPosition(const LoopbackReceiver& receiver);

// Whether receiver `on` has taken in stream packets `packets` blocks of 2040
// beyond the last one `stopped` has: the state in which a destination taken
// off the list (or moved away) has had all it was sent while the stream goes
// on to the other. Two receivers of one stream only; `stopped` without any
// stream packet is passed by the first one `on` takes in.
bool streamRunsPast(const LoopbackReceiver& on, const LoopbackReceiver& stopped, uint32_t packets);

}  // namespace E2e
