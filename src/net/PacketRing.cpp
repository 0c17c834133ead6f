/*
 * Single-producer, single-consumer ring in which fillCount is the only shared state. push fills
 * the slot and then counts it; pop moves the read index and then uncounts it, which hands the slot
 * back to the producer.
 */
#include "net/PacketRing.h"

#include <algorithm>
#include <cstring>

PacketRing::PacketRing() noexcept {
  for (PacketSlot& slot : slots) {
    // Every data byte starts at zero, which keeps the rule that a slot holds its packet followed
    // by zeros.
    std::memset(slot.data, 0, sizeof slot.data);
    slot.length = 0;
    slot.priority = TRP::kRedundancy;
    slot.enqueueTimeNs = 0;
  }
}

bool PacketRing::push(const uint8_t* packet, uint32_t length, TRP::Priority priority, int64_t enqueueTimeNs) noexcept {
  // A count of 256 means the write index has caught up with the head, whose slot is still queued.
  if (fillCount.load(std::memory_order_acquire) >= kSlots) return false;
  PacketSlot& slot = slots[writeIndex];
  const uint32_t n = std::min(length, PacketSlot::kCapacity);
  std::memcpy(slot.data, packet, n);
  // The tail is zeroed so that no bytes of an older, longer packet remain.
  std::memset(slot.data + n, 0, PacketSlot::kCapacity - n);
  slot.length = static_cast<int32_t>(n);
  slot.priority = priority;
  slot.enqueueTimeNs = enqueueTimeNs;
  writeIndex = (writeIndex + 1) % kSlots;
  fillCount.fetch_add(1, std::memory_order_release);
  return true;
}

void PacketRing::pop() noexcept {
  // Popping an empty ring changes nothing.
  if (fillCount.load(std::memory_order_acquire) == 0) return;
  readIndex = (readIndex + 1) % kSlots;
  fillCount.fetch_sub(1, std::memory_order_release);
}

uint64_t PacketRing::queuedBytes(uint32_t count) const noexcept {
  uint64_t total = 0;
  // `count` must not exceed size(). Lengths are 0..4096, so 256 slots total at most 1,048,576
  // bytes.
  for (uint32_t i = 0; i < count; ++i) total += static_cast<uint32_t>(peek(i).length);
  return total;
}
