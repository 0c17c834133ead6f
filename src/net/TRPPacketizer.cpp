#include "net/TRPPacketizer.h"

#include <algorithm>
#include <cstring>

#include "logging/LogEntry.h"
#include "net/BitPacker.h"
#include "settings/TessarynInstanceConfig.h"

TRPPacketizer::TRPPacketizer(TessarynInstanceConfig* config, PacketCallback sink)
    : config(config), sink(std::move(sink)), workspace(std::make_unique<FecWorkspace>()) {
  for (int i = 0; i < kMaxPackets; ++i) {
    slots[i].length = 0;
    std::memset(slots[i].data, 0, sizeof slots[i].data);
    blocks[i] = slots[i].data;
  }
  std::memset(recovery, 0, sizeof recovery);
  std::memset(packetBuffer, 0, sizeof packetBuffer);
  cauchy_256_init();
}

void TRPPacketizer::discardGroup() noexcept {
  count = 0;
  longestLength = 0;
}

void TRPPacketizer::addPacket(const uint8_t* packet, uint32_t length, uint64_t position, uint32_t sampleCount) noexcept {
  const EncoderSettings& settings = config->encoderSettings;
  k = settings.redundancySpan.load(std::memory_order_relaxed);
  m = settings.redundancyOverhead.load(std::memory_order_relaxed);
  // Receivers place block i of a group at group start + i x sample count, so a
  // group never spans a pause in redundancy, a lost packet or a change of the
  // sample count: its partial content is dropped instead.
  if (k <= 0 || m <= 0) {
    discardGroup();
    return;
  }
  const auto position32 = static_cast<uint32_t>(position);
  if (count > 0 && (position32 != nextPosition || sampleCount != groupSampleCount)) discardGroup();

  longestLength = std::max(longestLength, length);
  GroupSlot& slot = slots[count];
  std::memcpy(slot.data, packet, std::min(length, kBlockCapacity));
  slot.length = static_cast<int32_t>(length);
  if (count == 0) {
    groupStart = position;
    groupSampleCount = sampleCount;
  }
  nextPosition = position32 + sampleCount;
  ++count;
  if (count >= k || count >= kMaxPackets - 1) {
    writeRedundancyPackets(sampleCount);
    discardGroup();
  }
}

void TRPPacketizer::writeRedundancyPackets(uint32_t sampleCount) noexcept {
  auto& logger = config->logger;
  const uint32_t blockBytes = std::min((longestLength + 7) & ~7u, kBlockCapacity);

  // Pad every block in place: e (0, 1 or 2 bytes of pad amount) goes into bits
  // 3-2 of byte 1, the amount big-endian into the block's last e bytes.
  for (int i = 0; i < count; ++i) {
    GroupSlot& slot = slots[i];
    const uint32_t length = static_cast<uint32_t>(slot.length);
    const uint32_t pad = length < blockBytes ? blockBytes - length : 0;
    const uint32_t e = pad == 0 ? 0 : (pad < 256 ? 1 : 2);
    slot.data[1] = static_cast<uint8_t>((slot.data[1] & ~0x0Cu) | (e << 2));
    if (length < blockBytes) std::memset(slot.data + length, 0, blockBytes - length);
    if (e == 2) slot.data[blockBytes - 2] = static_cast<uint8_t>(pad >> 8);
    if (e >= 1) slot.data[blockBytes - 1] = static_cast<uint8_t>(pad);
  }

  if (cauchy_256_encode(count, m, blocks, recovery, static_cast<int>(blockBytes), *workspace) != 0) {
    // One post per episode of failing groups (the operator's list is short);
    // every failed group is logged.
    if (!encoderFailureReported) config->messages.postText(2, "Failed to generate data for redundant blocks");
    encoderFailureReported = true;
    logger.log(TessaLogger::kWarning, "Failed to generate data for redundant blocks");
    return;
  }
  encoderFailureReported = false;

  const int32_t version = config->encoderSettings.streamVersion.load(std::memory_order_relaxed);
  const uint32_t packetBytes = kHeaderBytes + blockBytes;
  for (int j = 0; j < m; ++j) {
    if (packetBytes >= 4096) {
      logger.log(TessaLogger::kError, "Redundancy packet too large: {} bytes", packetBytes);
      continue;
    }
    BitPacker header(packetBuffer, kHeaderBytes);
    header.put(static_cast<uint32_t>(version) & 0xFF, 8);
    header.put(1, 1);  // redundancy packet
    header.put(static_cast<uint32_t>(groupStart), 32);
    header.put(sampleCount & 0xFFFF, 16);
    header.put(static_cast<uint32_t>(j), 8);
    header.put(static_cast<uint32_t>(count) & 0xFF, 8);
    header.put(static_cast<uint32_t>(m) & 0xFF, 8);
    header.put(0, 7);
    std::memcpy(packetBuffer + kHeaderBytes, recovery + static_cast<size_t>(j) * blockBytes, blockBytes);
    sink(packetBuffer, packetBytes, -1, TRP::kRedundancy);
  }
}
