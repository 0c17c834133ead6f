#pragma once

#include <cstdint>

// The priority queue of the Huffman builders: a binary min-heap over a fixed
// array. Entries are ordered by weight, then by sequence number (both unsigned
// 32-bit); the list hands out sequence numbers itself, from 0 after clear(), in
// insertion order. The order is therefore total, and "insert behind the last
// entry of less or equal weight" yields the same sequence of first entries.
// Nothing is allocated after construction.
template <uint32_t Capacity>
class SortedList {
 public:
  struct Entry {
    uint32_t weight = 0;
    int32_t node = 0;  // index into the builder's node pool
    uint32_t sequence = 0;
  };

  static constexpr uint32_t capacity() noexcept { return Capacity; }

  void clear() noexcept {
    count = 0;
    nextSequence = 0;
  }

  uint32_t size() const noexcept { return count; }
  bool empty() const noexcept { return count == 0; }

  // False (nothing inserted) when the list is full.
  bool insert(uint32_t weight, int32_t node) noexcept {
    if (count >= Capacity) return false;
    const Item item{(uint64_t{weight} << 32) | nextSequence++, node};
    uint32_t i = count++;
    while (i > 0) {
      const uint32_t parent = (i - 1) / 2;
      if (item.key >= heap[parent].key) break;
      heap[i] = heap[parent];
      i = parent;
    }
    heap[i] = item;
    return true;
  }

  // The first entry; the list must not be empty.
  Entry first() const noexcept { return toEntry(heap[0]); }

  // Removes and returns the first entry; the list must not be empty.
  Entry takeFirst() noexcept {
    const Item top = heap[0];
    const Item last = heap[--count];
    uint32_t i = 0;
    for (;;) {
      uint32_t child = 2 * i + 1;
      if (child >= count) break;
      if (child + 1 < count && heap[child + 1].key < heap[child].key) ++child;
      if (heap[child].key >= last.key) break;
      heap[i] = heap[child];
      i = child;
    }
    if (count > 0) heap[i] = last;
    return toEntry(top);
  }

 private:
  // Weight in the high half, sequence number in the low half: one unsigned
  // comparison gives the order by weight, then sequence.
  struct Item {
    uint64_t key;
    int32_t node;
  };

  static Entry toEntry(const Item& item) noexcept {
    return Entry{static_cast<uint32_t>(item.key >> 32), item.node, static_cast<uint32_t>(item.key)};
  }

  Item heap[Capacity];
  uint32_t count = 0;
  uint32_t nextSequence = 0;
};
