#pragma once

#include <cstdint>
#include <memory>

#include "net/Cauchy256.h"
#include "net/PacketCallback.h"
#include "platform/AlignedNew.h"

class TessarynInstanceConfig;

// The redundancy group of the TRP sender: copies of consecutive stream packets,
// padded to one block size when the group closes, and the Cauchy recovery blocks
// sent behind them as redundancy packets. Encode-and-send thread only; about
// 2 MiB allocated once, nothing per packet or group.
class TRPPacketizer : public AlignedNew<TRPPacketizer> {
 public:
  static constexpr int kMaxPackets = 256;
  static constexpr uint32_t kBlockCapacity = 4096;
  static constexpr uint32_t kHeaderBytes = 11;

  // Initialises the encoder's tables. The sink receives every redundancy packet.
  TRPPacketizer(TessarynInstanceConfig* config, PacketCallback sink);

  // Adds one queued stream packet carrying `position` (low 32 bits as sent).
  // Reads k and m anew; closes the group, writing its redundancy packets, when it
  // holds k packets or more. A packet joins only a group it continues: same
  // sample count, position = previous position + previous sample count.
  void addPacket(const uint8_t* packet, uint32_t length, uint64_t position, uint32_t sampleCount) noexcept;

  // Drops the packets of the current group; they get no redundancy packets.
  void discardGroup() noexcept;

  // Pads the group's blocks, encodes and delivers the m redundancy packets.
  void writeRedundancyPackets(uint32_t sampleCount) noexcept;

  int32_t packetCount() const noexcept { return count; }

 private:
  struct GroupSlot {
    int32_t length;
    uint8_t data[kBlockCapacity];
  };

  TessarynInstanceConfig* config;  // not owned
  GroupSlot slots[kMaxPackets];
  const uint8_t* blocks[kMaxPackets];
  alignas(64) uint8_t recovery[kMaxPackets * kBlockCapacity];
  uint8_t packetBuffer[kBlockCapacity];
  uint32_t longestLength = 0;
  int32_t count = 0;
  uint64_t groupStart = 0;
  int32_t k = 0;
  int32_t m = 0;
  uint32_t groupSampleCount = 0;  // of the group's first packet
  uint32_t nextPosition = 0;      // position the next packet of the group must carry
  bool encoderFailureReported = false;
  PacketCallback sink;
  std::unique_ptr<FecWorkspace> workspace;
};
