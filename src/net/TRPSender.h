#pragma once

#include <cstdint>
#include <memory>

#include "net/Sender.h"
#include "net/TRPPacketizer.h"

// The program's one packet writer: builds every TRP stream packet, queues it
// with priority 1 and feeds the redundancy group, whose packets follow with
// priority 0. Owned by the encoder controller, built after `rand` is seeded and
// destroyed after the audio source.
class TRPSender final : public Networking::Sender {
 public:
  static constexpr uint32_t kMaxPacketBytes = 4095;  // one byte left for protection
  static constexpr uint64_t kPositionModulus = uint64_t{1} << 32;

  explicit TRPSender(TessarynInstanceConfig* config);
  ~TRPSender() override;

  // Writes one block's stream packet: header (8 to 15 bytes) and payload.
  // Returns its length, or 0 when header plus payload exceed 4095 bytes: the
  // packet is then dropped (logged), the redundancy group discarded, and the
  // position advanced as for a sent packet so receivers see a loss.
  // Encode-and-send thread only; allocates nothing.
  uint32_t writePacket(const uint8_t* payload, int32_t version, uint32_t payloadLength, uint32_t sampleCount,
                       bool resetFlag, bool differenceFlag, bool thirdChannelAbsent, bool soundCardFlag,
                       bool stampFlag, float stampOffset, int32_t stampSecond, float peakLevel) noexcept;

  // A block that is not sent (dropped as oversize, or its coding failed):
  // advances the position by sampleCount and discards the partial redundancy
  // group, so receivers see the gap. Encode-and-send thread only.
  void skipPacket(uint32_t sampleCount) noexcept;

  // The redundancy group's sink: queues the packet; the position is not used.
  void onPacket(const uint8_t* packet, uint32_t length, int64_t position, TRP::Priority priority) noexcept;

  // Start position for a value r of `rand`: trunc((r & 0x7FFF) / 32767 x 2^32),
  // 0 to 2^32 inclusive (only 15 random bits, whatever RAND_MAX is).
  static uint64_t startPositionFromRand(int r) noexcept;

  // Header fields with their rounding, exposed for tests.
  static uint32_t stampOffsetField(float stampOffset) noexcept;  // low 20 bits
  static bool peakFlag(float peakLevel) noexcept;
  static uint32_t peakLevelField(float peakLevel) noexcept;  // 1 to 2047

  uint64_t position() const noexcept { return streamPosition; }
  // Restarts the stream position (tests and tools; the controller never does).
  void setPosition(uint64_t position) noexcept { streamPosition = position; }

 private:
  uint64_t streamPosition = 0;
  uint8_t packetBuffer[4096] = {};
  std::unique_ptr<TRPPacketizer> redundancyGroup;
};
