#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "net/PacketSlot.h"
#include "platform/AlignedNew.h"

// The sender's queue of 256 packets: one producer (the encode-and-send thread),
// one consumer (the pacing thread), no lock. The producer owns the write index
// and every slot outside the queued range; the consumer owns the read index and
// the queued slots; the fill count is the only shared variable.
class PacketRing : public AlignedNew<PacketRing> {
 public:
  static constexpr uint32_t kSlots = 256;

  PacketRing() noexcept;

  // Producer. Copies min(length, 4096) bytes into the slot at the write index and
  // zeroes the rest. False, with nothing written, when all 256 slots are queued.
  bool push(const uint8_t* packet, uint32_t length, TRP::Priority priority, int64_t enqueueTimeNs) noexcept;

  // Consumer: queued packets, the slot `i` places behind the head (i < size()),
  // and removal of the head.
  uint32_t size() const noexcept { return fillCount.load(std::memory_order_acquire); }
  const PacketSlot& peek(uint32_t i) const noexcept { return slots[(readIndex + i) % kSlots]; }
  void pop() noexcept;

  // Bytes of the first `count` queued packets from the head (consumer).
  uint64_t queuedBytes(uint32_t count) const noexcept;

  uint32_t readPosition() const noexcept { return readIndex; }
  uint32_t writePosition() const noexcept { return writeIndex; }

 private:
  std::array<PacketSlot, kSlots> slots;
  uint32_t readIndex = 0;   // consumer only
  uint32_t writeIndex = 0;  // producer only
  // release on both sides: a slot is complete before it is counted, and read
  // completely before it is given back; acquire on every load that precedes a
  // slot access.
  std::atomic<uint32_t> fillCount{0};
};
