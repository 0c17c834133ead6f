#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "logging/LogEntry.h"
#include "settings/TessarynInstanceConfig.h"

// A named single-producer, single-consumer ring of N elements of T with 64-bit
// positions and no lock. `write` and `writeOverlapAdd` belong to the producer,
// `read` to the consumer, `available` (it only loads the positions) to either;
// a ring takes one of the two writes, never both. `clear` is only called while neither side is inside the ring.
//
// Every position access is a sequentially consistent atomic operation: the
// producer copies its elements before it advances writePosition, the consumer
// copies before it advances readPosition, so each side only ever touches slots
// the other side has handed over. Position p lives in slot p mod N, computed on
// the full 64-bit value. The fill is taken as (W > R ? W - R : 0) everywhere, so
// a read position left ahead of the write position by a reset counts as empty.
template <typename T, uint32_t N>
class SampleRingBuffer {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "positions must be lock-free 64-bit atomics");

 public:
  static constexpr uint32_t kCapacity = N;

  // config may be null (no messages); it is not owned.
  SampleRingBuffer(const char* ringName, TessarynInstanceConfig* config) : config(config), name(ringName) {
    std::fill(samples, samples + N, T{});
  }
  SampleRingBuffer(const SampleRingBuffer&) = delete;
  SampleRingBuffer& operator=(const SampleRingBuffer&) = delete;

  // Readable elements.
  uint64_t available() const noexcept {
    const uint64_t w = writePosition.load();
    const uint64_t r = readPosition.load();
    return fill(w, r);
  }

  // Copies up to count elements into destination (room for count) and consumes
  // min(slide, copied) of them. A shortfall is logged and destination elements
  // from the copied count on are zeroed (every byte 0). Returns the count copied.
  uint32_t read(T* destination, uint32_t count, uint32_t slide) noexcept {
    const uint64_t w = writePosition.load();
    const uint64_t r = readPosition.load();
    const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(fill(w, r), count));
    const uint32_t start = static_cast<uint32_t>(r % N);
    const uint32_t first = std::min(got, N - start);
    copyRun(destination, samples + start, first);
    copyRun(destination + first, samples, got - first);
    readPosition.fetch_add(std::min(slide, got));
    if (got < count) {
      if (config != nullptr)
        config->logger.log(TessaLogger::kError,
                           "Buffer empty, but {:d} samples requested @ {} (reading {} instead, sliding size {})",
                           count, name, got, slide);
      std::memset(static_cast<void*>(destination + got), 0, sizeof(T) * (count - got));
    }
    return got;
  }

  // Appends up to count elements; what does not fit is dropped and logged.
  // Returns the count written.
  uint32_t write(const T* source, uint32_t count) noexcept {
    const uint64_t w = writePosition.load();
    const uint64_t r = readPosition.load();
    const uint32_t written = static_cast<uint32_t>(std::min<uint64_t>(count, room(w, r)));
    if (written < count && config != nullptr)
      config->logger.log(TessaLogger::kError, "Buffer too full: cannot write {:d} samples @ {} (writing {})", count,
                         name, written);
    const uint32_t start = static_cast<uint32_t>(w % N);
    const uint32_t first = std::min(written, N - start);
    copyRun(samples + start, source, first);
    copyRun(samples, source + first, written - first);
    writePosition.fetch_add(written);
    return written;
  }

  // Stores one window of count elements whose first count - slide elements are
  // added onto the tail the previous window left beyond the write position;
  // publishes slide elements. All or nothing: refused (and logged) unless all
  // count slots the window touches are free.
  void writeOverlapAdd(const T* source, uint32_t count, uint32_t slide) noexcept
    requires std::is_arithmetic_v<T>
  {
    const uint64_t w = writePosition.load();
    const uint64_t r = readPosition.load();
    if (slide > count || fill(w, r) + count > N) {
      if (config != nullptr)
        config->logger.log(TessaLogger::kError, "Buffer too full: cannot write {:d} samples in sliding window @ {}",
                           count, name);
      return;
    }
    const uint32_t overlap = count - slide;
    const uint32_t start = static_cast<uint32_t>(w % N);
    // Head: added onto the pending tail, in at most two runs.
    const uint32_t headFirst = std::min(overlap, N - start);
    for (uint32_t k = 0; k < headFirst; ++k) samples[start + k] += source[k];
    for (uint32_t k = headFirst; k < overlap; ++k) samples[k - headFirst] += source[k];
    // Tail: stored, in at most two runs.
    const uint32_t tailStart = static_cast<uint32_t>((w + overlap) % N);
    const uint32_t tailFirst = std::min(slide, N - tailStart);
    copyRun(samples + tailStart, source + overlap, tailFirst);
    copyRun(samples, source + overlap + tailFirst, slide - tailFirst);
    writePosition.fetch_add(slide);
  }

  // Empties the ring; the elements stay as they are.
  void clear() noexcept {
    writePosition.store(0);
    readPosition.store(0);
  }

  const std::string& getName() const noexcept { return name; }
  uint64_t getReadPosition() const noexcept { return readPosition.load(); }
  uint64_t getWritePosition() const noexcept { return writePosition.load(); }

  // Tests only: start both positions elsewhere (e.g. just below 2^32).
  void setPositionsForTest(uint64_t read, uint64_t write) noexcept {
    readPosition.store(read);
    writePosition.store(write);
  }

 private:
  static uint64_t fill(uint64_t w, uint64_t r) noexcept { return std::min<uint64_t>(w > r ? w - r : 0, N); }
  static uint64_t room(uint64_t w, uint64_t r) noexcept { return N - fill(w, r); }
  // One contiguous run of a copy; an empty run touches neither pointer (a
  // caller with nothing to write may hand in the null data of an empty vector).
  static void copyRun(T* to, const T* from, uint32_t count) noexcept {
    if (count != 0) std::memcpy(to, from, sizeof(T) * count);
  }

  TessarynInstanceConfig* config;
  std::string name;
  alignas(64) T samples[N];
  // seq_cst: each side's copies happen before its own advance, and the other
  // side's copies start only after it loaded that advance.
  alignas(64) std::atomic<uint64_t> readPosition{0};
  alignas(64) std::atomic<uint64_t> writePosition{0};
};
