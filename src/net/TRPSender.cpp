/*
 * Builds TRP stream packets and queues them for sending. writePacket packs a bit header in front
 * of the payload, enqueues the packet at stream priority, hands it to the redundancy group and
 * advances the stream position. The group's redundancy packets come back through onPacket at
 * redundancy priority. An oversized packet goes through skipPacket, which drops the current group
 * but still advances the position.
 */
#include "net/TRPSender.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "logging/LogEntry.h"
#include "net/BitPacker.h"
#include "settings/TessarynInstanceConfig.h"

TRPSender::TRPSender(TessarynInstanceConfig* config)
    : Networking::Sender(config),
      redundancyGroup(std::make_unique<TRPPacketizer>(
          config, [this](const uint8_t* packet, uint32_t length, int64_t position, TRP::Priority priority) {
            onPacket(packet, length, position, priority);
          })) {
  streamPosition = startPositionFromRand(std::rand());
}

// The redundancy group goes first; the base then stops and joins the threads.
TRPSender::~TRPSender() { redundancyGroup.reset(); }

uint64_t TRPSender::startPositionFromRand(int r) noexcept {
  // Maps r onto 0..2^32 inclusive: r = 0 gives 0, and r = 32767 gives 4294967296.
  const int fifteenBits = r & 0x7FFF;
  return static_cast<uint64_t>(fifteenBits / 32767.0 * 4294967296.0);
}

uint32_t TRPSender::stampOffsetField(float stampOffset) noexcept {
  const float product = stampOffset * 15.999984741210938f;  // 16 - 2^-16 in single precision
  uint32_t value;
  // Example: stampOffset -1.0 gives product -15.99998, truncated to -15, whose two's-complement
  // 0xFFFFFFF1 masks to 0xFFFF1, while 1.0 gives 15. A NaN fails both comparisons and ends as 0.
  if (!(product >= 0.0f)) {
    value = product > -2147483648.0f ? static_cast<uint32_t>(static_cast<int32_t>(product)) : 0x80000000u;
  } else {
    value = product < 4294967296.0f ? static_cast<uint32_t>(product) : 0xFFFFFFFFu;
  }
  return value & 0xFFFFF;
}

bool TRPSender::peakFlag(float peakLevel) noexcept { return peakLevel < 0.9995f; }

uint32_t TRPSender::peakLevelField(float peakLevel) noexcept {
  const float level = peakLevel > 0.0f ? peakLevel : 0.0f;
  // Square-root scale: peak 0.25 gives 0.5 x 2047 = 1023.5, truncated to 1023, plus 1 = 1024. Zero
  // or negative peaks give 1, and the result is capped at 2047.
  const auto code = static_cast<uint32_t>(std::sqrt(level) * 2047.0f) + 1;
  return code > 2047 ? 2047 : code;
}

uint32_t TRPSender::writePacket(const uint8_t* payload, int32_t version, uint32_t payloadLength, uint32_t sampleCount,
                                bool resetFlag, bool differenceFlag, bool thirdChannelAbsent, bool soundCardFlag,
                                bool stampFlag, float stampOffset, int32_t stampSecond, float peakLevel) noexcept {
  const auto position32 = static_cast<uint32_t>(streamPosition);
  const bool hasStamp = version != 0;
  // With every optional field present (version 3, stamp, peak), the header has 113 bits, which
  // fits the 16 bytes given to the packer.
  BitPacker header(packetBuffer, 16);
  header.put(static_cast<uint32_t>(version) & 0xFF, 8);
  header.put(0, 1);  // stream packet
  header.put(resetFlag, 1);
  header.put(differenceFlag, 1);
  header.put(thirdChannelAbsent, 1);
  header.put(0, 2);  // padding size: set only in the redundancy group's copies
  header.put(soundCardFlag, 1);
  if (hasStamp) {
    header.put(stampFlag, 1);
    if (stampFlag) {
      header.put(static_cast<uint32_t>(stampSecond) & 0x1FFFF, 17);
      header.put(stampOffsetField(stampOffset), 20);
    }
  }
  if (version == 3) {
    const bool flag = peakFlag(peakLevel);
    header.put(flag, 1);
    if (flag) header.put(peakLevelField(peakLevel), 11);
  }
  header.put(position32, 32);
  header.put(sampleCount & 0xFFFF, 16);

  const auto headerBytes = static_cast<uint32_t>(header.byteLength());
  const uint64_t fullLength = uint64_t{headerBytes} + payloadLength;
  if (fullLength > kMaxPacketBytes) {
    // A cut packet would carry a truncated payload as if it were valid: drop it,
    // keep it out of any group, and let the position show the loss.
    config->logger.log(TessaLogger::kError, "Packet too large! {} bytes", fullLength);
    skipPacket(sampleCount);
    return 0;
  }
  const auto length = static_cast<uint32_t>(fullLength);
  if (payloadLength > 0) std::memcpy(packetBuffer + headerBytes, payload, payloadLength);
  // Enqueued before addPacket, so when this packet closes a group it sits in the ring ahead of
  // that group's redundancy packets, which addPacket enqueues through onPacket.
  enqueue(packetBuffer, length, TRP::kStream);
  redundancyGroup->addPacket(packetBuffer, length, position32, sampleCount);
  streamPosition = (streamPosition + sampleCount) % kPositionModulus;
  return length;
}

void TRPSender::skipPacket(uint32_t sampleCount) noexcept {
  redundancyGroup->discardGroup();
  streamPosition = (streamPosition + sampleCount) % kPositionModulus;
}

void TRPSender::onPacket(const uint8_t* packet, uint32_t length, int64_t position, TRP::Priority priority) noexcept {
  (void)position;
  // Redundancy packets arrive here with position -1, which is ignored; their priority is the only
  // one the rate limiter may discard.
  enqueue(packet, length, priority);
}
